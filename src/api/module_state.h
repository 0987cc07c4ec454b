// SPDX-License-Identifier: Apache-2.0
// Process-wide state behind the exports: the print lock and the job registry.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace skyquill {

// Held by StartSkyquill and StopSkyquill for their whole run; never together
// with the token-cache lock.
std::mutex& PrintLock();

// Job identifier to status; only touched under the print lock.
std::map<std::string, int32_t>& JobRegistry();

}  // namespace skyquill
