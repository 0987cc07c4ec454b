// SPDX-License-Identifier: Apache-2.0
// The host's product environment.
#pragma once

#include <string>

#include "ovutils_export.h"

namespace SystemEnvironment {
// Country code of the current user's service region (host setting).
OVUTILS_API std::string GetCurrentUserServiceCountry();
}  // namespace SystemEnvironment
