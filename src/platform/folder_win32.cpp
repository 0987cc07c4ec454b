// SPDX-License-Identifier: Apache-2.0
// Folder creation through CreateDirectoryA, one missing level at a time.
#include "platform/folder.h"

#include <windows.h>

namespace skyquill::platform {
namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool CreateFolderOfFile(const std::string& filePath) {
  const size_t slash = filePath.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return false;
  const std::string folder = filePath.substr(0, slash);
  if (IsFolder(folder)) return true;
  // Past the drive ("C:\") or the server and share ("\\server\share\").
  size_t start = 0;
  if (folder.size() >= 2 && folder[1] == ':') {
    // Index 3 skips "C:\", so for "C:\a\b" the first separator found is at 4 and the folders made
    // are "C:\a" and "C:\a\b".
    start = 3;
  } else if (folder.rfind("\\\\", 0) == 0) {
    start = folder.find_first_of("\\/", folder.find_first_of("\\/", 2) + 1);
    // With nothing after the share name, the folder is the share itself, which no directory call
    // can create.
    if (start == std::string::npos) return false;
  }
  for (size_t next = folder.find_first_of("\\/", start);;
       next = folder.find_first_of("\\/", next + 1)) {
    const std::string prefix = folder.substr(0, next);
    // The prefix is empty when the folder begins with a single separator: "\a" gives "" first,
    // then "\a".
    if (!prefix.empty() && !CreateDirectoryA(prefix.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    if (next == std::string::npos) break;
  }
  // ERROR_ALREADY_EXISTS does not tell a folder from a plain file of that name; this does.
  return IsFolder(folder);
}

}  // namespace skyquill::platform
