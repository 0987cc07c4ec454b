// SPDX-License-Identifier: Apache-2.0
// GetCloudAccessToken on the caller's thread, PostHttpRequest on the
// account service's notify thread; the sign-in slot pairs the two.
#include "account/sign_in.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "account/account_binding.h"
#include "account/credential_set.h"
#include "account/get_access_token_request.h"
#include "account/sign_in_slot.h"
#include "common/log_record.h"
#include "platform/secure_wipe.h"
#include "skyquill/skyquill.h"

namespace skyquill::account {
namespace {

// Obtains an access token through two calls that meet in one shared slot. GetCloudAccessToken
// opens a sign-in there, asks the account service to sign in and waits for the slot's answer.
// PostHttpRequest receives the authorization code, claims the waiting sign-in, exchanges the code
// over HTTP and hands the token back under the claimed ticket. The sign-in therefore has to be
// open before the service is asked, because the code may arrive inside that call.
constexpr int kExchangeAttempts = 3;
constexpr long kConnectTimeoutS = 10;
constexpr long kTotalTimeoutS = 12;
constexpr int32_t kLoggedIn = 0;
constexpr int32_t kLoggedInAlso = 11;

// Serialises sign-ins: held from the state check to the end of the wait.
std::mutex& SignInLock() {
  static std::mutex lock;
  return lock;
}

// Ties the slot's ticket to a C++ scope, so the sign-in is closed on timeout, success and
// exception alike. A code arriving after that finds no ticket to claim.
class SignInScope {
 public:
  SignInScope(int32_t selector, platform::ManualResetEvent* event)
      : ticket_(TheSignInSlot().Begin(selector, event)) {}
  ~SignInScope() { TheSignInSlot().End(ticket_); }
  SignInScope(const SignInScope&) = delete;
  SignInScope& operator=(const SignInScope&) = delete;
  uint64_t ticket() const { return ticket_; }

 private:
  uint64_t ticket_;
};

}  // namespace

int32_t GetCloudAccessToken(std::string& token, const std::string& scope,
                            const std::string& clientId, int32_t selector) {
  static const char kTag[] = "GetCloudAccessToken";
  LogInfo("Enter GetCloudAccessToken.", kTag);
  // Held to the end, before the sign-in scope, so the event outlives the
  // wait even when UninitLumoModule runs meanwhile.
  const std::shared_ptr<const AccountBinding> binding = CurrentBinding();
  if (!binding) {
    return kAccountNotBound;
  }

  // The slot holds one waiting ticket. A second Begin would replace it, and the first waiter's
  // Await would return without an answer.
  std::lock_guard<std::mutex> signInLock(SignInLock());
  const int32_t state = binding->isAccountLoggedIn();
  LogInfo("g_lumoIsAccountLoggedInFunc res is : " + std::to_string(state),
          kTag);
  if (state != kLoggedIn && state != kLoggedInAlso) {
    return kAccountStateUnusable;
  }

  // Declared after the binding and the lock, so it is destroyed first: the slot lets go of the
  // event pointer before the next sign-in can begin.
  SignInScope signIn(selector, binding->signInEvent.get());
  const int32_t signInResult =
      binding->signIn(clientId.c_str(), scope.c_str(), "");
  // The 4000 ms count from here, after signIn has returned. If the code was exchanged inside
  // signIn, the answer is already stored and this returns at once.
  std::optional<std::string> answer =
      TheSignInSlot().Await(signIn.ticket(), kSignInWaitMs);
  if (!answer) {
    LogError("sign in not answered within " + std::to_string(kSignInWaitMs) +
                 " ms",
             kTag);
    return kSignInTimedOut;
  }
  // An empty answer also ends in kSuccess, so callers have to test the token itself.
  token = std::move(*answer);
  LogInfo("sign in res is: " + std::to_string(signInResult), kTag);
  return kSuccess;
}

bool PostHttpRequest(const std::string& code) {
  static const char kTag[] = "PostHttpRequest";
  // Claimed before the exchange, which may take three attempts of 12 s and so outlast the 4000 ms
  // wait. Answer then refuses the old ticket, even if a newer sign-in is waiting.
  const std::optional<SignInSlot::Claim> claim = TheSignInSlot().ClaimForCode();
  if (!claim) {
    // Its sign-in has given up; the token could only reach a later one.
    LogInfo("no sign-in waits for the code, not exchanged", kTag);
    return false;
  }
  const CredentialSet& set = CredentialSetFor(claim->selector);
  GetAccessTokenRequest request;
  const std::string url = request.InitHttpRequestUrl(set.clientId);
  std::string secret =
      request.GetSecretByKey(set.secretElement, set.credentialFile);
  std::string body =
      request.InitPostData(set.clientId, secret, code, set.redirectUri);
  platform::WipeText(secret);

  const std::vector<std::string> headerLines = {
      "Content-Type:application/x-www-form-urlencoded", "Charset:UTF-8"};
  std::string responseBody;
  std::string responseHeader;
  for (int attempt = 0; attempt < kExchangeAttempts; ++attempt) {
    // Nothing left by a failed attempt may mix with the next one's answer.
    responseBody.clear();
    responseHeader.clear();
    const int32_t result =
        request.PerformPost(url, body, headerLines, responseBody,
                            responseHeader, kConnectTimeoutS, kTotalTimeoutS);
    if (result == 0) break;
    LogInfo("curl res is: " + std::to_string(result), kTag);
  }
  // Wiped only after the loop, since each attempt sends the same body.
  platform::WipeText(body);
  LogInfo("receive header: " + AnswerForRecord(HeaderTextForLog(responseHeader)),
          kTag);

  TokenAnswer answer = ParseTokenAnswer(responseBody);
  platform::WipeText(responseBody);
  switch (answer.kind) {
    case TokenAnswer::kToken: {
      const bool handed = TheSignInSlot().Answer(claim->ticket, answer.token);
      // The slot stores its own copy, so this one can go whether or not it was accepted.
      platform::WipeText(answer.token);
      if (!handed) LogInfo("the sign-in of the code has ended", kTag);
      return handed;
    }
    case TokenAnswer::kNoToken:
      // The empty answer wakes the waiter now instead of letting it sit out its time.
      TheSignInSlot().Answer(claim->ticket, std::string());
      return false;
    case TokenAnswer::kUnreadable:
      std::printf("json throw an error: %s \n", answer.error.c_str());
      std::fflush(stdout);
      return false;
  }
  return false;
}

}  // namespace skyquill::account
