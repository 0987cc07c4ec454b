// SPDX-License-Identifier: Apache-2.0
// Direct registry access for the tests, kept apart from papyra_util.h whose
// root key type stands in for the one windows.h declares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skyquill::test {

// Under HKEY_CURRENT_USER, through RegSetValueExW / RegGetValueW.
bool WriteCurrentUserString(const std::wstring& subKey,
                            const std::wstring& name,
                            const std::wstring& value);
bool WriteCurrentUserDword(const std::wstring& subKey, const std::wstring& name,
                           uint32_t value);
bool WriteCurrentUserBinary(const std::wstring& subKey,
                            const std::wstring& name,
                            const std::vector<uint8_t>& value);
void DeleteCurrentUserValue(const std::wstring& subKey,
                            const std::wstring& name);
bool ReadCurrentUserString(const std::wstring& subKey, const std::wstring& name,
                           std::wstring& value);
void DeleteCurrentUserTree(const std::wstring& subKey);

uint32_t CurrentThreadId();

}  // namespace skyquill::test
