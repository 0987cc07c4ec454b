// SPDX-License-Identifier: Apache-2.0
// Folder creation through mkdir, one missing level at a time.
#include "platform/folder.h"

#include <sys/stat.h>

#include <cerrno>

namespace skyquill::platform {
namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool CreateFolderOfFile(const std::string& filePath) {
  const size_t slash = filePath.find_last_of('/');
  // A bare name ("a.txt") or a file directly under the root ("/a.txt") fails here.
  if (slash == std::string::npos || slash == 0) return false;
  const std::string folder = filePath.substr(0, slash);
  if (IsFolder(folder)) return true;
  // Starting at 1 keeps a leading slash from giving an empty prefix: "/a/b" makes "/a", then
  // "/a/b" once find returns npos.
  for (size_t next = folder.find('/', 1);; next = folder.find('/', next + 1)) {
    const std::string prefix = folder.substr(0, next);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
  }
  // EEXIST is also reported for a plain file, so the result is checked once more.
  return IsFolder(folder);
}

}  // namespace skyquill::platform
