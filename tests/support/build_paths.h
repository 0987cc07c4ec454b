// SPDX-License-Identifier: Apache-2.0
// Where the build's programs and libraries are, for tests that lay out an
// installation or start a program.
#pragma once

#include <string>

namespace skyquill::test {

// SKYQUILL_BUILD_DIR (set by ctest), else the folder the tests were built
// in.
std::string BuildDir();
// BuildDir() + "/bin".
std::string BinDir();

}  // namespace skyquill::test
