// SPDX-License-Identifier: Apache-2.0
// Sleep on Windows.
#include "platform/sleep.h"

#include <windows.h>

namespace skyquill::platform {

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace skyquill::platform
