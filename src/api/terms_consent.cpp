// SPDX-License-Identifier: Apache-2.0
// Terms consent check over the registry values the product keeps per user.
#include "api/terms_consent.h"

#include <limits>

#include "papyra_util.h"

namespace skyquill {
namespace {

// KEY_READ: a standard user may read these keys but is refused all access,
// and a refused read would count as nothing to accept.
constexpr uint32_t kRegistryRead = 0x20019;
constexpr wchar_t kLocalKey[] = L"\\SOFTWARE\\Orvanta\\Papyra\\TMS\\Local";
constexpr wchar_t kSignedBase[] = L"\\SOFTWARE\\Orvanta\\Papyra\\TMS\\Signed\\";
const wchar_t* const kAgreementTypes[] = {L"526", L"10271"};

}  // namespace

bool ParseConsentVersion(const std::wstring& text, int32_t& version) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'+' || text[pos] == L'-')) {
    negative = text[pos] == L'-';
    ++pos;
  }
  if (pos == text.size()) {
    return false;
  }
  // Accumulate in 64 bits and stop as soon as the 32-bit range is left, so
  // "99999999999999999999" cannot wrap into a small number.
  const int64_t limit =
      negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
               : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const wchar_t c = text[pos];
    if (c < L'0' || c > L'9') {
      return false;
    }
    magnitude = magnitude * 10 + (c - L'0');
    if (magnitude > limit) {
      return false;
    }
  }
  version = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool CheckTermsConsent() {
  const std::wstring sid = PapyraUtil::ProcessUtils::GetCurrentUserSidstr();
  const std::wstring localKey = sid + kLocalKey;
  const std::wstring signedBase = sid + kSignedBase;

  for (const wchar_t* type : kAgreementTypes) {
    // A Local key that cannot be read means nothing to accept.
    std::wstring latestText;
    PapyraUtil::RegistryUtils::GetValue(HKEY_USERS, localKey, type, latestText,
                                        kRegistryRead);
    if (!PapyraUtil::StringUtil::IsNumberW(latestText)) {
      continue;
    }
    int32_t latest = 0;
    if (!ParseConsentVersion(latestText, latest)) {
      return false;  // out of range: refuse rather than guess
    }
    if (latest <= 0) {
      continue;
    }

    std::wstring acceptedText;
    if (!PapyraUtil::RegistryUtils::GetValue(HKEY_USERS, signedBase + type,
                                             L"Version", acceptedText,
                                             kRegistryRead)) {
      return false;
    }
    if (!PapyraUtil::StringUtil::IsNumberW(acceptedText)) {
      continue;
    }
    int32_t accepted = 0;
    if (!ParseConsentVersion(acceptedText, accepted)) {
      return false;
    }
    if (latest > accepted) {
      return false;
    }
  }
  return true;
}

}  // namespace skyquill
