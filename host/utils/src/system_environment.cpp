// SPDX-License-Identifier: Apache-2.0
// The user's service country, a host setting.
#include "system_environment.h"

#include "host_settings.h"

namespace SystemEnvironment {

std::string GetCurrentUserServiceCountry() {
  return ovutils::Settings().serviceCountry;
}

}  // namespace SystemEnvironment
