// SPDX-License-Identifier: Apache-2.0
// A sign-in through the account service and the exchange of its
// authorization code for an access token.
//
// Lock order, outermost first: the print lock or the token-cache lock (never
// both), then the sign-in lock, then the proxy discovery lock. The exchange
// may run on the signing-in thread itself (a code delivered inside SignIn),
// so it takes only the proxy lock and the sign-in slot's leaf lock, never the
// sign-in lock.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::account {

// The longest a sign-in waits for its answer.
constexpr uint32_t kSignInWaitMs = 4000;

// 0 with the token (possibly empty) exchanged for this very sign-in; 1001
// unbound, 1002 sign-in state unusable, 1008 no answer in time. Sign-ins run
// one at a time under the sign-in lock.
int32_t GetCloudAccessToken(std::string& token, const std::string& scope,
                            const std::string& clientId, int32_t selector);

// Exchanges a code for the sign-in waiting now; true when its token was
// handed over. Runs on the account service's notify thread.
bool PostHttpRequest(const std::string& code);

}  // namespace skyquill::account
