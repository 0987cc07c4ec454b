// SPDX-License-Identifier: Apache-2.0
// ASCII-only text comparisons for protocol texts (schemes, header names),
// where the locale must not decide what matches.
#pragma once

#include <cstddef>
#include <string_view>

namespace skyquill {

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool StartsWithIgnoreCase(std::string_view text,
                                 std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

}  // namespace skyquill
