// SPDX-License-Identifier: Apache-2.0
// The account service: an authorization endpoint for the account-service
// stand-in (Basic-authenticated user obtains a code for a client and scope)
// and the token endpoint of the authorization-code grant.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cloud_state.h"
#include "http_exchange.h"
#include "token_registry.h"

namespace skyquill::cloud {

class OAuthService {
 public:
  OAuthService(const CloudState& state, TokenRegistry& tokens);

  HttpResponse Authorize(const RecordedRequest& request);
  HttpResponse Token(const RecordedRequest& request);

  void SetNextCode(std::string code);
  std::vector<std::string> IssuedCodes() const;

 private:
  struct Grant {
    std::string user;
    std::string clientId;
    std::string scope;
    std::string redirectUri;
    TokenRegistry::Clock::time_point issued;
    bool used = false;
  };

  const CloudClient* FindClient(const std::string& clientId) const;

  const CloudState& state_;
  TokenRegistry& tokens_;
  mutable std::mutex lock_;
  std::map<std::string, Grant> grants_;
  std::vector<std::string> issued_;
  std::string nextCode_;
};

}  // namespace skyquill::cloud
