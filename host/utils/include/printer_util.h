// SPDX-License-Identifier: Apache-2.0
// The host's process utilities for printer components.
#pragma once

#include <string>

#include "ovutils_export.h"

namespace PrinterUtil {
// Directory of the host's executable, without a trailing separator.
OVUTILS_API std::string GetCurrentExePathA();
// Test-only: this library keeps its own copy of the platform layer, so an
// in-process test that moves the executable path moves it here too.
OVUTILS_API void SetExecutablePathForTesting(const std::string& path);
}  // namespace PrinterUtil
