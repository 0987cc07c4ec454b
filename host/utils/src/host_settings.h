// SPDX-License-Identifier: Apache-2.0
// The host settings file (SKYQUILL_HOST_SETTINGS, else host_settings.json
// beside the host executable), read once per process.
#pragma once

#include <string>

namespace ovutils {

struct HostSettings {
  std::string logFile;         // default <userAppData>/log/skyquill.log
  std::string registryRoot;    // default <userAppData>/registry
  std::string userAppData;     // default <user data folder>/Orvanta
  std::string serviceCountry;  // default "US"
  std::string nexhubHostUrl;   // default "https://nexhub.skyquill.invalid"
};

const HostSettings& Settings();

// Creates the folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& folder);

}  // namespace ovutils
