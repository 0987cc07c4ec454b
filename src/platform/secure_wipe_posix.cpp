// SPDX-License-Identifier: Apache-2.0
// Secure wipe on POSIX.
#include "platform/secure_wipe.h"

#include <string.h>

namespace skyquill::platform {

void SecureWipe(void* data, size_t size) {
  if (data != nullptr) explicit_bzero(data, size);
}

}  // namespace skyquill::platform
