// SPDX-License-Identifier: Apache-2.0
// UTF-8 decoding shared by the code-page conversion and the checks of host
// texts; the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace skyquill::platform {

// Length of the well-formed UTF-8 sequence at `i` and its code point; 0 when
// the bytes there are not one (overlong, surrogate, beyond U+10FFFF,
// truncated).
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t* codePoint);

// True when `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(const std::string& text);

}  // namespace skyquill::platform
