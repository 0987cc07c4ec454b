// Route lookup: a country, service name and key to a service URL, through
// the route SDK.
#pragma once

#include <string>

namespace skyquill::discovery {

class DomainRequestApi {
 public:
  // Empty on any failure.
  std::string GetDomainUrl(const std::string& country,
                           const std::string& serviceName,
                           const std::string& key);

  static std::string GetCAPath();
  static std::string GetExeDir();
  static std::string GetCommsDir();
  static void FillOrbisInitInfo(char* record, const std::string& country);

 private:
  void* routeHandle_ = nullptr;
};

}  // namespace skyquill::discovery
