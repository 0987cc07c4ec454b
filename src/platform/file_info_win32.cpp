// SPDX-License-Identifier: Apache-2.0
// File attributes and sizes through the Win32 file API.
#include "platform/file_info.h"

#include <windows.h>

#include <memory>

// windows.h maps this name to its A/W functions; ours is a different one.
#undef GetFileAttributes

namespace skyquill::platform {
namespace {

struct FileCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};

}  // namespace

bool GetFileAttributes(const std::string& path, FileAttributes* attributes) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() ||
      !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  if (attributes != nullptr) {
    attributes->isDirectory =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    attributes->isRegularFile =
        (data.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    attributes->size =
        (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return true;
}

// A file that includes windows.h before file_info.h (curl/curl.h does) sees
// GetFileAttributes turned into one of these names; both lead to the same.
bool GetFileAttributesA(const std::string& path, FileAttributes* attributes) {
  return GetFileAttributes(path, attributes);
}
bool GetFileAttributesW(const std::string& path, FileAttributes* attributes) {
  return GetFileAttributes(path, attributes);
}

bool PathExists(const std::wstring& path) {
  return !path.empty() &&
         ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool GetFileSizeLow32(const std::wstring& path, uint32_t* size) {
  if (path.empty()) return false;
  // No access rights and no sharing; a folder cannot be opened this way.
  HANDLE file =
      CreateFileW(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::unique_ptr<void, FileCloser> owner(file);
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file, nullptr);
  // INVALID_FILE_SIZE is also a valid low half; only the error code tells.
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  if (size != nullptr) *size = low;
  return true;
}

}  // namespace skyquill::platform
