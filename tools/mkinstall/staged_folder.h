// SPDX-License-Identifier: Apache-2.0
// A folder laid out under a temporary name beside its target and renamed
// into place at the end, so a run that fails leaves nothing behind and the
// next run finds the target as it was.
#pragma once

#include <filesystem>
#include <string>

namespace skyquill::install {

class StagedFolder {
 public:
  explicit StagedFolder(std::filesystem::path target);
  // Removes the staging folder unless it was committed.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  // Makes the target's parent if needed and an empty staging folder in it.
  bool Create(std::string* error);
  const std::filesystem::path& Path() const { return staging_; }

  // Puts the staging folder where the target is: what was there is moved
  // aside first and removed once the new folder is in place.
  bool Commit(std::string* error);

 private:
  std::filesystem::path target_;
  std::filesystem::path staging_;
  bool committed_ = false;
};

}  // namespace skyquill::install
