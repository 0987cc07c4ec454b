// SPDX-License-Identifier: Apache-2.0
// Application-data folders on POSIX: an environment override for the common
// folder (installations and tests), the XDG data folder for the user.
#include "platform/app_data.h"

#include <cstdlib>

namespace skyquill::platform {
namespace {

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string CommonAppDataFolder() {
  std::string folder = EnvOrEmpty("SKYQUILL_COMMON_APPDATA");
  if (folder.empty()) folder = "/var/lib";
  return WithoutTrailingSeparator(folder);
}

std::string UserAppDataFolder() {
  std::string folder = EnvOrEmpty("XDG_DATA_HOME");
  if (folder.empty()) {
    const std::string home = EnvOrEmpty("HOME");
    if (home.empty()) return std::string();
    folder = WithoutTrailingSeparator(home) + "/.local/share";
  }
  return WithoutTrailingSeparator(folder);
}

}  // namespace skyquill::platform
