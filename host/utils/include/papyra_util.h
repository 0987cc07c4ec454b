// SPDX-License-Identifier: Apache-2.0
// The host's registry, process, text and time utilities.
#pragma once

#include <cstdint>
#include <string>

#include "ovutils_export.h"

// Root keys of the registry store.
using HKEY = struct OvRegistryRoot*;
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003)))

namespace PapyraUtil {

namespace RegistryUtils {
// Reads a string value; true when it was read into `value`.
OVUTILS_API bool GetValue(HKEY root, const std::wstring& subKey,
                          const std::wstring& valueName, std::wstring& value,
                          uint32_t accessMask);
// Writes a string value (for installers and tests).
OVUTILS_API bool SetValue(HKEY root, const std::wstring& subKey,
                          const std::wstring& valueName,
                          const std::wstring& value);
}  // namespace RegistryUtils

namespace ProcessUtils {
// Security identifier of the user the host works for, in string form.
OVUTILS_API std::wstring GetCurrentUserSidstr();
}  // namespace ProcessUtils

namespace StringUtil {
// True for a non-empty text of decimal digits with an optional leading sign.
OVUTILS_API bool IsNumberW(const std::wstring& text);
}  // namespace StringUtil

namespace TimeUtils {
// A new random RFC 4122 identifier, "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}".
OVUTILS_API std::string GenerateGUID();
// Seconds since the epoch.
OVUTILS_API int64_t now_s();
// Test-only: makes now_s() return `seconds` until cleared.
OVUTILS_API void SetNowForTesting(int64_t seconds);
OVUTILS_API void ClearNowForTesting();
}  // namespace TimeUtils

}  // namespace PapyraUtil
