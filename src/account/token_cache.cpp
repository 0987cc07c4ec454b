// SPDX-License-Identifier: Apache-2.0
// The two token fetchers and the print-cloud token cache.
#include "account/token_cache.h"

#include <mutex>

#include "account/credential_set.h"
#include "account/sign_in.h"
#include "common/log_record.h"
#include "discovery/skyquill_xml_config.h"
#include "papyra_util.h"
#include "platform/secure_wipe.h"
#include "skyquill/skyquill.h"

namespace skyquill::account {
namespace {

// A token is renewed after 57 minutes, well inside its hour.
constexpr int32_t kMaxTokenAgeS = 3420;
// The token fetchers share this code with the print transport failures.
constexpr int32_t kScopeMissing = kPrintTransportFailed;

struct PrintCloudTokenCache {
  std::mutex lock;  // held through a renewal's whole sign-in
  std::string token;
  int64_t fetchTime = 0;
};

PrintCloudTokenCache& Cache() {
  static PrintCloudTokenCache cache;
  return cache;
}

// A line break in a token would end its Authorization line and start a
// header of the sender's choosing.
int32_t RefuseLineBreak(int32_t result, std::string& token, const char* tag) {
  if (token.find_first_of("\r\n") != std::string::npos) {
    platform::WipeText(token);
    LogError("access token holds a line break, not used", tag);
  }
  return result;
}

}  // namespace

int32_t FetchPrintCloudToken(std::string& token) {
  platform::WipeText(token);  // a renewal's earlier token
  std::string scope;
  if (discovery::SkyquillXmlConfig::GetInstance()->GetPrintCloudScopeUrl(
          scope) != 0) {
    return kScopeMissing;
  }
  const CredentialSet& set = CredentialSetFor(kPrintCloudCredentials);
  return RefuseLineBreak(GetCloudAccessToken(token, scope, set.clientId,
                                             kPrintCloudCredentials),
                         token, "FetchPrintCloudToken");
}

int32_t FetchDomoraToken(std::string& token) {
  platform::WipeText(token);
  std::string scope;
  if (discovery::SkyquillXmlConfig::GetInstance()->GetDomoraScope(scope) != 0) {
    return kScopeMissing;
  }
  const CredentialSet& set = CredentialSetFor(kSmartHomeCredentials);
  return RefuseLineBreak(GetCloudAccessToken(token, scope, set.clientId,
                                             kSmartHomeCredentials),
                         token, "FetchDomoraToken");
}

int32_t EnsurePrintCloudToken(std::string& token) {
  PrintCloudTokenCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  // Truncated to 32 bits; a clock set back gives a negative age and the
  // token is kept until the clock has passed the fetch time again.
  const int32_t age =
      static_cast<int32_t>(PapyraUtil::TimeUtils::now_s() - cache.fetchTime);
  if (cache.token.empty() || age > kMaxTokenAgeS) {
    const int32_t result = FetchPrintCloudToken(cache.token);
    if (result != kSuccess || cache.token.empty()) return kNoPrintCloudToken;
    cache.fetchTime = PapyraUtil::TimeUtils::now_s();
  }
  token = cache.token;
  return kSuccess;
}

void ForgetPrintCloudToken() {
  PrintCloudTokenCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.lock);
  platform::WipeText(cache.token);
  cache.fetchTime = 0;
}

}  // namespace skyquill::account
