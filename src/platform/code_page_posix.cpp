// SPDX-License-Identifier: Apache-2.0
// UTF-8 <-> wide text (UTF-32 wchar_t). Invalid input bytes map to
// U+DC80 + byte and back, so no byte is ever lost or replaced.
#include "platform/code_page.h"

#include <cstdint>

#include "platform/utf8.h"

namespace skyquill::platform {
namespace {

constexpr uint32_t kEscapeBase = 0xDC00;  // byte b >= 0x80 -> U+DC00 + b

void AppendUtf8(uint32_t value, std::string& out) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

std::wstring NarrowToWide(const std::string& narrow) {
  std::wstring wide;
  wide.reserve(narrow.size());
  size_t i = 0;
  while (i < narrow.size()) {
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(narrow, i, &codePoint);
    if (length == 0) {
      wide.push_back(static_cast<wchar_t>(
          kEscapeBase + static_cast<unsigned char>(narrow[i])));
      ++i;
    } else {
      wide.push_back(static_cast<wchar_t>(codePoint));
      i += length;
    }
  }
  return wide;
}

std::string WideToNarrow(const std::wstring& wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (wchar_t unit : wide) {
    const auto value = static_cast<uint32_t>(unit);
    if (value >= kEscapeBase + 0x80 && value <= kEscapeBase + 0xFF) {
      narrow.push_back(static_cast<char>(value - kEscapeBase));
    } else if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      // Not representable in UTF-8: the code page's default character.
      narrow.push_back('?');
    } else {
      AppendUtf8(value, narrow);
    }
  }
  return narrow;
}

}  // namespace skyquill::platform
