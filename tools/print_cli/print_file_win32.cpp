// What a path names, through the Win32 file attributes (narrow paths are in
// the ANSI code page, as the host passes them); a console through _isatty.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "print_file.h"

namespace skyquill::print_cli {

PathKind KindOfPath(const std::string& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() ||
      !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return PathKind::kMissing;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kFolder;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return PathKind::kRegularFile;
}

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace skyquill::print_cli
