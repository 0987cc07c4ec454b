// SPDX-License-Identifier: Apache-2.0
// Per-test folders and small file helpers.
#include "temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace skyquill::test {

namespace fs = std::filesystem;

// Creates a uniquely named folder for a test and removes it at destruction, and supplies file
// helpers that report failure by return value. The constructor stores the path that mkdtemp
// settled on; an empty path_ means creation failed, and the destructor then removes nothing.
TempDir::TempDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
  if (path_.empty() || std::getenv("SKYQUILL_KEEP_TEMP")) return;
  RemoveTree(path_);
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + "/" + relative;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path p(path);
  // An error here is not returned directly: without the parent folder, opening the temporary file
  // below fails.
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // Written aside and renamed over: an installation hard-links the build's
  // binaries, and writing through such a link would change the build.
  std::string temp = path + ".writing";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  // The inner block has closed the stream, so its buffer is flushed before the rename.
  fs::rename(temp, path, ec);
  return !ec;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // create_directories returns false for a folder that already exists, so the answer comes from
  // is_directory.
  return fs::is_directory(path, ec);
}

bool RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace skyquill::test
