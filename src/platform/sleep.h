// SPDX-License-Identifier: Apache-2.0
// Suspends the calling thread.
#pragma once

#include <cstdint>

namespace skyquill::platform {

void SleepMs(uint32_t milliseconds);

}  // namespace skyquill::platform
