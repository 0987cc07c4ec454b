// SPDX-License-Identifier: Apache-2.0
// The print service's origin for the user's country, from the route lookup.
#pragma once

#include <string>

namespace skyquill {

// Assigns the lookup's answer to `url` even when it is empty; true when not.
bool GetPrintServiceUrl(std::string& url);

}  // namespace skyquill
