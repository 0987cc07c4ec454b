// SPDX-License-Identifier: Apache-2.0
// A fresh folder for one test, removed with its contents at the end (kept
// when SKYQUILL_KEEP_TEMP is set, to look at after a failure).
#pragma once

#include <string>

namespace skyquill::test {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "skyquill");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path + "/" + relative.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Small file helpers used across the support code and tests.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
bool MakeDirs(const std::string& path);
bool RemoveTree(const std::string& path);

}  // namespace skyquill::test
