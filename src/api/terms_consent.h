// SPDX-License-Identifier: Apache-2.0
// Whether the interactive user has accepted the current terms of use; read
// from the user's registry hive on every call, never cached.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill {

// True when the start of a print job may go on.
bool CheckTermsConsent();

// Base-10 conversion of a version text that IsNumberW accepted; false when
// the value does not fit a signed 32-bit integer.
bool ParseConsentVersion(const std::wstring& text, int32_t& version);

}  // namespace skyquill
