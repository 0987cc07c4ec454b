// SPDX-License-Identifier: Apache-2.0
// Reads the host settings once; a missing or malformed file, or a member of
// the wrong type, leaves the defaults in place.
#include "host_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/app_data.h"
#include "platform/exe_path.h"

namespace ovutils {
namespace {

// Builds one settings record from a JSON file and computed defaults, and creates folders on
// request. A non-empty environment variable names the file as is; otherwise it is looked for
// beside the executable, and an empty path means defaults only. Load copies the string members it
// finds, then fills whatever is still empty, and Settings keeps that result for the life of the
// process. MakeFolders is independent of the settings.
std::string SettingsFilePath() {
  const char* fromEnv = std::getenv("SKYQUILL_HOST_SETTINGS");
  if (fromEnv != nullptr && *fromEnv != '\0') return fromEnv;
  std::string directory = skyquill::platform::ExecutablePathA();
  if (directory.empty() || !skyquill::platform::RemoveFileSpec(directory)) {
    return {};
  }
  return skyquill::platform::JoinPath(directory, "\\host_settings.json");
}

// Leaves target alone unless the member is a string. An empty string is copied, but Load then
// treats it as absent.
void Take(const nlohmann::json& document, const char* member,
          std::string& target) {
  const auto found = document.find(member);
  if (found != document.end() && found->is_string()) {
    target = found->get<std::string>();
  }
}

HostSettings Load() {
  HostSettings settings;
  const std::string path = SettingsFilePath();
  if (!path.empty()) {
    std::ifstream file(path, std::ios::binary);
    if (file) {
      std::stringstream text;
      text << file.rdbuf();
      const auto document = nlohmann::json::parse(text.str(), nullptr, false);
      if (!document.is_discarded() && document.is_object()) {
        Take(document, "logFile", settings.logFile);
        Take(document, "registryRoot", settings.registryRoot);
        Take(document, "userAppData", settings.userAppData);
        Take(document, "serviceCountry", settings.serviceCountry);
        Take(document, "nexhubHostUrl", settings.nexhubHostUrl);
      }
    }
  }
  // Defaults in the platform's separators, so a path shown to the user has
  // one kind (the app-data folder is backslash-separated on Windows).
  if (settings.userAppData.empty()) {
    const std::string base = skyquill::platform::UserAppDataFolder();
    settings.userAppData = skyquill::platform::JoinPath(
        base.empty() ? std::string(".") : base, "\\Orvanta");
  }
  // userAppData must be settled before this point, because the log and registry defaults are built
  // from it.
  if (settings.logFile.empty()) {
    settings.logFile = skyquill::platform::JoinPath(settings.userAppData,
                                                    "\\log\\skyquill.log");
  }
  if (settings.registryRoot.empty()) {
    settings.registryRoot =
        skyquill::platform::JoinPath(settings.userAppData, "\\registry");
  }
  if (settings.serviceCountry.empty()) settings.serviceCountry = "US";
  if (settings.nexhubHostUrl.empty()) {
    settings.nexhubHostUrl = "https://nexhub.skyquill.invalid";
  }
  return settings;
}

}  // namespace

// The static is initialised once, even with concurrent first calls; later changes to the file or
// the environment variable have no effect.
const HostSettings& Settings() {
  static const HostSettings settings = Load();
  return settings;
}

// For a/b/c with only a present, the recursion creates a/b first, then c. An existing path that is
// not a directory gives false.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string parent = folder;
  // Comparing parent with folder stops the recursion when nothing more can be stripped.
  if (skyquill::platform::RemoveFileSpec(parent) && !parent.empty() &&
      parent != folder) {
    MakeFolders(parent);
  }
  std::error_code error;
  // Permissions are set only on a folder this call created; an existing one keeps its mode.
  if (std::filesystem::create_directory(folder, error)) {
    // Owner-only: these folders hold the log and the registry store.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 error);
  }
  // Checked afresh because create_directory also returns false when another process made the
  // folder in the meantime.
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace ovutils
