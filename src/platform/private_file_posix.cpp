// SPDX-License-Identifier: Apache-2.0
// Owner-only files: created 0600, and a wider mode narrowed, before anyone
// writes a secret into them.
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder.h"

namespace skyquill::platform {

bool MakeOwnerOnlyFile(const std::string& path) {
  if (!CreateFolderOfFile(path)) return false;
  // No O_TRUNC: the cookies of earlier exchanges are sent again.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok && (info.st_mode & 077) != 0) {
    ok = fchmod(fd, info.st_mode & 0700) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace skyquill::platform
