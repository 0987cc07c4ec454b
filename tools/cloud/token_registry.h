// SPDX-License-Identifier: Apache-2.0
// Access tokens of the local cloud, shared by the services: the account
// service issues them, the smart-home and print services check them. Also
// the cloud's clock and its random identifiers.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cloud_records.h"
#include "http_exchange.h"

namespace skyquill::cloud {

class TokenRegistry {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Check { kOk, kUnknown, kExpired, kWrongScope };

  Clock::time_point Now() const;
  void Advance(std::chrono::seconds by);

  std::string Issue(const std::string& user, const std::string& clientId,
                    const std::string& scope);
  // kOk fills `token`; the others say why a service refuses it.
  Check Verify(const std::string& text, const std::string& scope,
               IssuedToken* token) const;
  std::vector<IssuedToken> All() const;

 private:
  struct Entry {
    IssuedToken token;
    Clock::time_point expires;
  };
  mutable std::mutex lock_;
  std::chrono::seconds offset_{0};
  std::map<std::string, Entry> tokens_;
  std::vector<IssuedToken> issued_;
};

// Checks "Authorization: Bearer <token>" for a token of `scope`; false with
// the 401 answer in `refusal`.
bool RequireBearer(const RecordedRequest& request, const TokenRegistry& tokens,
                   const std::string& scope, IssuedToken* token,
                   HttpResponse* refusal);

// `bytes` random bytes as URL-safe Base64 without padding.
std::string RandomText(size_t bytes);
// Constant-time equality, for secrets.
bool SecretEquals(const std::string& a, const std::string& b);

}  // namespace skyquill::cloud
