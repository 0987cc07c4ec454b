// SPDX-License-Identifier: Apache-2.0
// A terms-of-use version text from the registry, checked against a
// conversion written independently here: both must agree on every text.
#include <cstdint>
#include <limits>
#include <string>

#include "api/terms_consent.h"
#include "fuzz_support.h"

namespace {

bool Reference(const std::wstring& text, int32_t& value) {
  size_t pos = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) {
    negative = text[0] == L'-';
    pos = 1;
  }
  if (pos == text.size()) return false;
  long double magnitude = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < L'0' || text[pos] > L'9') return false;
    magnitude = magnitude * 10 + (text[pos] - L'0');
  }
  const long double signedValue = negative ? -magnitude : magnitude;
  if (signedValue < std::numeric_limits<int32_t>::min() ||
      signedValue > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  value = static_cast<int32_t>(signedValue);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes per wide character, as the registry stores them.
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  }
  int32_t product = 12345, reference = 12345;
  const bool ok = skyquill::ParseConsentVersion(text, product);
  const bool refOk = Reference(text, reference);
  if (ok != refOk || (ok && product != reference)) __builtin_trap();
  return 0;
}
