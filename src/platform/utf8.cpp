// SPDX-License-Identifier: Apache-2.0
#include "platform/utf8.h"

namespace skyquill::platform {
namespace {

// Decodes UTF-8 one sequence at a time: the lead byte sets the length, continuation bytes add six
// bits each, and range checks reject the rest. IsValidUtf8 repeats this until the end or the first
// failure.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Needs i below text.size(). On 0, codePoint is left unwritten.
size_t DecodeUtf8(const std::string& text, size_t i, uint32_t* codePoint) {
  const auto byte = [&](size_t k) {
    return static_cast<unsigned char>(text[i + k]);
  };
  const unsigned char lead = byte(0);
  size_t length;
  uint32_t value;
  uint32_t minimum;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if (!IsContinuation(byte(k))) return 0;
    // E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
    value = (value << 6) | (byte(k) & 0x3F);
  }
  // C0 80 decodes to 0, below the two-byte minimum 0x80, so it is refused.
  if (value < minimum || value > 0x10FFFF) return 0;
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  *codePoint = value;
  return length;
}

bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    uint32_t codePoint = 0;
    const size_t length = DecodeUtf8(text, i, &codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace skyquill::platform
