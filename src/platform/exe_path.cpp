// SPDX-License-Identifier: Apache-2.0
// What exe_path.h offers alike on every platform: the join of the fixed
// Windows-form paths and the test-only executable path.
#include <mutex>

#include "platform/exe_path.h"
#include "platform/exe_path_override.h"

namespace skyquill::platform {
namespace {

std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

std::string& OverridePath() {
  static std::string path;
  return path;
}

}  // namespace

bool ExecutablePathOverride(std::string& path) {
  std::lock_guard<std::mutex> guard(OverrideLock());
  path = OverridePath();
  return !path.empty();
}

void SetExecutablePathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> guard(OverrideLock());
  OverridePath() = path;
}

std::string JoinPath(const std::string& directory,
                     const std::string& relative) {
  // Without a directory the relative part would name a path below the root.
  if (directory.empty()) return {};
  return directory + NativeSeparators(relative);
}

}  // namespace skyquill::platform
