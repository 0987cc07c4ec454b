// SPDX-License-Identifier: Apache-2.0
// The Windows calls behind the utility library's Windows build, kept apart
// from papyra_util.h, whose registry root type stands in for the one
// windows.h declares.
#pragma once

#include <cstdint>
#include <string>

namespace ovutils::windows {

// `root` is a predefined key's number as papyra_util.h spells it
// (0x80000003 for HKEY_USERS). True when a string value was read.
bool ReadRegistryString(uintptr_t root, const std::wstring& subKey,
                        const std::wstring& valueName, std::wstring& value,
                        uint32_t accessMask);
bool WriteRegistryString(uintptr_t root, const std::wstring& subKey,
                         const std::wstring& valueName,
                         const std::wstring& value);

// String form of the SID of the user the calling thread acts for (its
// impersonation token, else the process's); empty on failure.
std::wstring CurrentUserSid();

// A new random GUID, upper case in braces; empty on failure.
std::string NewGuid();

}  // namespace ovutils::windows
