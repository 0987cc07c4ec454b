// SPDX-License-Identifier: Apache-2.0
// The test-only replacement of the executable path, shared by the platform
// implementations of exe_path.h.
#pragma once

#include <string>

namespace skyquill::platform {

// True with the replacement path when a test has set one.
bool ExecutablePathOverride(std::string& path);

}  // namespace skyquill::platform
