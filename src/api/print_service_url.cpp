// SPDX-License-Identifier: Apache-2.0
// Print service URL lookup shared by the upload and cancel flows.
#include "api/print_service_url.h"

#include "discovery/domain_request_api.h"
#include "system_environment.h"

namespace skyquill {

bool GetPrintServiceUrl(std::string& url) {
  const std::string country = SystemEnvironment::GetCurrentUserServiceCountry();
  discovery::DomainRequestApi routes;
  url = routes.GetDomainUrl(country, "com.orvanta.cloud.print", "ROOT");
  return !url.empty();
}

}  // namespace skyquill
