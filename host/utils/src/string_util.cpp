// SPDX-License-Identifier: Apache-2.0
// Decimal-number test for texts read from the registry.
#include "papyra_util.h"

namespace PapyraUtil {
namespace StringUtil {

bool IsNumberW(const std::wstring& text) {
  size_t i = 0;
  if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) i = 1;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

}  // namespace StringUtil
}  // namespace PapyraUtil
