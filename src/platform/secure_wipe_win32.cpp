// SPDX-License-Identifier: Apache-2.0
// Secure wipe on Windows.
#include "platform/secure_wipe.h"

#include <windows.h>

namespace skyquill::platform {

void SecureWipe(void* data, size_t size) {
  if (data != nullptr) SecureZeroMemory(data, size);
}

}  // namespace skyquill::platform
