// The host's process utilities for printer components.
#pragma once

#include <string>

#include "ovutils_export.h"

namespace PrinterUtil {
// Directory of the host's executable, without a trailing separator.
OVUTILS_API std::string GetCurrentExePathA();
}  // namespace PrinterUtil
