// SPDX-License-Identifier: Apache-2.0
// rename(2) within one folder: the staging folder is a sibling of the target
// so that the move is one step on one file system.
#include "staged_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace skyquill::install {
namespace {

namespace fs = std::filesystem;

std::string Reason() { return std::strerror(errno); }

}  // namespace

StagedFolder::StagedFolder(fs::path target) : target_(std::move(target)) {}

StagedFolder::~StagedFolder() {
  if (committed_ || staging_.empty()) return;
  std::error_code ec;
  fs::remove_all(staging_, ec);
}

bool StagedFolder::Create(std::string* error) {
  const fs::path parent = target_.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) {
    *error = "cannot create " + parent.string() + ": " + ec.message();
    return false;
  }
  std::string name =
      (parent / ("." + target_.filename().string() + ".mkinstall-XXXXXX"))
          .string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    *error = "cannot create a folder in " + parent.string() + ": " + Reason();
    return false;
  }
  staging_ = buffer.data();
  // mkdtemp makes it 0700; the installation gets the mode any new folder
  // of this user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(staging_.c_str(), 0777 & ~mask);
  return true;
}

bool StagedFolder::Commit(std::string* error) {
  std::error_code ec;
  const bool replacing = fs::exists(fs::symlink_status(target_, ec));
  const fs::path aside = staging_.string() + ".old";
  if (replacing && ::rename(target_.c_str(), aside.c_str()) != 0) {
    *error = "cannot move " + target_.string() + " aside: " + Reason();
    return false;
  }
  if (::rename(staging_.c_str(), target_.c_str()) != 0) {
    *error = "cannot move the new installation to " + target_.string() + ": " +
             Reason();
    if (replacing) ::rename(aside.c_str(), target_.c_str());
    return false;
  }
  committed_ = true;
  if (replacing) {
    fs::remove_all(aside, ec);
    if (ec) {
      *error =
          "the old folder stays at " + aside.string() + ": " + ec.message();
    }
  }
  return true;
}

}  // namespace skyquill::install
