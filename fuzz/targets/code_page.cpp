// SPDX-License-Identifier: Apache-2.0
// Conversions between narrow text and wide text: any narrow bytes survive
// the way to wide text and back, and any wide text converts without harm.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/code_page.h"
#include "transport/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string narrow = skyquill::fuzz::Text(data, size);
  const std::wstring wide = skyquill::platform::NarrowToWide(narrow);
  if (skyquill::platform::WideToNarrow(wide) != narrow) __builtin_trap();
  // The transport's form stops at the first zero byte.
  if (skyquill::transport::NarrowToWide(narrow) !=
      skyquill::platform::NarrowToWide(narrow.substr(0, narrow.find('\0')))) {
    __builtin_trap();
  }

  // The same bytes read as wide characters, surrogates and values above
  // U+10FFFF included.
  std::wstring raw(size / sizeof(wchar_t), L'\0');
  if (!raw.empty()) std::memcpy(&raw[0], data, raw.size() * sizeof(wchar_t));
  skyquill::platform::WideToNarrow(raw);
  skyquill::transport::WideToNarrow(raw);

  const std::string encoded = skyquill::transport::UrlEncode(narrow);
  for (const char c : encoded) {
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (c >= 'a' && c <= 'z') || c == '%';
    if (!kept) __builtin_trap();
  }
  return 0;
}
