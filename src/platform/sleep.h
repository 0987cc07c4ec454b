// Suspends the calling thread.
#pragma once

#include <cstdint>

namespace skyquill::platform {

void SleepMs(uint32_t milliseconds);

}  // namespace skyquill::platform
