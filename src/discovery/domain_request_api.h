// SPDX-License-Identifier: Apache-2.0
// Route lookup: a country, service name and key to a service URL, through
// the route SDK.
#pragma once

#include <string>

#include "orbis_sdk.h"

namespace skyquill::discovery {

class DomainRequestApi {
 public:
  // Empty on any failure. Each call initialises and ends its own route SDK
  // instance.
  std::string GetDomainUrl(const std::string& country,
                           const std::string& serviceName,
                           const std::string& key);

  // The installation's CA bundle, empty (and logged) when it is missing.
  static std::string GetCAPath();
  static std::string GetExeDir();
  static std::string GetCommsDir();
  // `record` must be zero-filled.
  static void FillOrbisInitInfo(OrbisInitInfo& record,
                                const std::string& country);

 private:
  OrbisHandle routeHandle_ = nullptr;
};

}  // namespace skyquill::discovery
