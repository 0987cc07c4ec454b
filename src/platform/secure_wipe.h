// Wiping secrets from memory in a way the compiler cannot drop.
#pragma once

#include <cstddef>

namespace skyquill::platform {

void SecureWipe(void* data, size_t size);

}  // namespace skyquill::platform
