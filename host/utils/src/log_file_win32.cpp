// SPDX-License-Identifier: Apache-2.0
// Log file appends on Windows: append-only access, the Win32 thread id.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "log_file.h"
#include "platform/code_page.h"

namespace ovutils {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

HANDLE OpenForAppend(const std::wstring& path) {
  // Append-only access keeps records from several processes whole.
  return CreateFileW(path.c_str(), FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

unsigned long CurrentThreadNumber() {
  return static_cast<unsigned long>(GetCurrentThreadId());
}

void AppendToLogFile(const std::string& path, const std::string& line) {
  const std::wstring widePath = skyquill::platform::NarrowToWide(path);
  // Opened per record so a log removed meanwhile is recreated.
  HANDLE file = OpenForAppend(widePath);
  if (file == INVALID_HANDLE_VALUE) {
    std::error_code error;
    std::filesystem::create_directories(
        std::filesystem::path(widePath).parent_path(), error);
    file = OpenForAppend(widePath);
  }
  if (file == INVALID_HANDLE_VALUE) return;
  std::unique_ptr<void, HandleCloser> owner(file);
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

}  // namespace ovutils
