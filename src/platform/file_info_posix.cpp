// SPDX-License-Identifier: Apache-2.0
// File attributes and sizes through stat; the size is read from a handle
// opened without access rights, as the installation readers expect.
#include "platform/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/code_page.h"

namespace skyquill::platform {

bool GetFileAttributes(const std::string& path, FileAttributes* attributes) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  if (attributes != nullptr) {
    attributes->isDirectory = S_ISDIR(info.st_mode);
    attributes->isRegularFile = S_ISREG(info.st_mode);
    attributes->size = static_cast<uint64_t>(info.st_size);
  }
  return true;
}

bool PathExists(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && stat(WideToNarrow(path).c_str(), &info) == 0;
}

bool GetFileSizeLow32(const std::wstring& path, uint32_t* size) {
  if (path.empty()) return false;
  // O_PATH: no read or write access is asked for, so a file we may not read
  // still has its size reported.
  const int fd = open(WideToNarrow(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  close(fd);
  if (!ok) return false;
  if (size != nullptr) {
    *size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size) &
                                  0xFFFFFFFFu);
  }
  return true;
}

}  // namespace skyquill::platform
