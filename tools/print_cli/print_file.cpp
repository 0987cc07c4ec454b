// SPDX-License-Identifier: Apache-2.0
// The platform-independent part of reading the file to print.
#include "print_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/file_info.h"

namespace skyquill::print_cli {

// Writes `size` for a regular file and leaves it untouched for the other kinds, so callers must
// look at the kind first.
PathKind KindOfPath(const std::string& path, uint64_t* size) {
  platform::FileAttributes attributes;
  if (!platform::GetFileAttributes(path, &attributes)) {
    return PathKind::kMissing;
  }
  if (attributes.isDirectory) return PathKind::kFolder;
  if (!attributes.isRegularFile) return PathKind::kOther;
  *size = attributes.size;
  return PathKind::kRegularFile;
}

std::string ReadPrintFile(const std::string& path, std::vector<uint8_t>& bytes) {
  uint64_t size = 0;
  // Decided before the file is opened, because opening a pipe for reading can block until
  // something writes to it.
  switch (KindOfPath(path, &size)) {
    case PathKind::kMissing:
      return "cannot read " + path + ": no such file";
    case PathKind::kFolder:
      return path + " is a folder; name a print file";
    case PathKind::kOther:
      return path + " is not a regular file (a device, pipe or socket); "
                    "name a print file";
    case PathKind::kRegularFile:
      break;
  }
  std::unique_ptr<FILE, decltype(&fclose)> file(std::fopen(path.c_str(), "rb"),
                                                &fclose);
  if (!file) return "cannot read " + path + ": " + std::strerror(errno);
  // Matters where size_t has 32 bits: the cast below would cut a 5 GB size down to its low bits
  // and read just part of the file.
  if (size > std::numeric_limits<size_t>::max()) {
    return path + " is too large to hold in memory";
  }
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return path + " (" + std::to_string(size) +
           " bytes) is too large to hold in memory";
  }
  size_t done = 0;
  // fread may deliver less than asked, so it is repeated from where it stopped; 0 means end of
  // file or an error, told apart below.
  while (done < bytes.size()) {
    const size_t n = std::fread(bytes.data() + done, 1, bytes.size() - done,
                                file.get());
    if (n == 0) break;
    done += n;
  }
  if (std::ferror(file.get())) {
    return "cannot read " + path + ": " + std::strerror(errno);
  }
  // A file that shrank or grew while read would print something the user
  // never saw.
  if (done != bytes.size() || std::fgetc(file.get()) != EOF) {
    return "cannot read " + path + ": it changed while it was read";
  }
  return {};
}

}  // namespace skyquill::print_cli
