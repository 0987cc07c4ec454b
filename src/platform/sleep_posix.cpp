// SPDX-License-Identifier: Apache-2.0
// Sleep on POSIX.
#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace skyquill::platform {

void SleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace skyquill::platform
