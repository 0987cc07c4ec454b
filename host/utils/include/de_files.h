// SPDX-License-Identifier: Apache-2.0
// The host's file and application-data utilities.
#pragma once

#include <string>

#include "ovutils_export.h"

namespace DE {
OVUTILS_API bool FileExists(const std::wstring& path);
// Full path of a file below the host's per-user application-data folder;
// `relative` begins with a backslash.
OVUTILS_API std::string GetUserAppdataFullFile(const std::string& relative);
}  // namespace DE
