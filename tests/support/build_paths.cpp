// SPDX-License-Identifier: Apache-2.0
// The build folder the tests run from.
#include "build_paths.h"

#include <cstdlib>

namespace skyquill::test {

std::string BuildDir() {
  const char* dir = std::getenv("SKYQUILL_BUILD_DIR");
  if (dir && *dir) return dir;
  return SKYQUILL_TEST_BUILD_DIR;
}

std::string BinDir() { return BuildDir() + "/bin"; }

}  // namespace skyquill::test
