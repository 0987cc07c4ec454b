// SPDX-License-Identifier: Apache-2.0
// Links the installed library and calls an export that needs no account.
#include <skyquill/skyquill.h>

#include <cstdio>

int main() {
  const int32_t result = StopSkyquill("never-started");
  std::printf("StopSkyquill=%d\n", static_cast<int>(result));
  return result == skyquill::kSuccess ? 0 : 1;
}
