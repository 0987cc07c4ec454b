// What a path names, through stat; a terminal through isatty.
#include <sys/stat.h>
#include <unistd.h>

#include "print_file.h"

namespace skyquill::print_cli {

PathKind KindOfPath(const std::string& path, uint64_t* size) {
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISDIR(info.st_mode)) return PathKind::kFolder;
  if (!S_ISREG(info.st_mode)) return PathKind::kOther;
  *size = static_cast<uint64_t>(info.st_size);
  return PathKind::kRegularFile;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace skyquill::print_cli
