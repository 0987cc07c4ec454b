// SPDX-License-Identifier: Apache-2.0
// Tokens, the cloud clock and random texts.
#include "token_registry.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "cloud_topology.h"

namespace skyquill::cloud {

// Real steady time plus the offset that Advance adds up, so the clock can be moved without
// waiting. Issue and Verify work out the same sum themselves instead of calling Now: they already
// hold lock_, which is not recursive.
TokenRegistry::Clock::time_point TokenRegistry::Now() const {
  std::lock_guard<std::mutex> lock(lock_);
  return Clock::now() + offset_;
}

void TokenRegistry::Advance(std::chrono::seconds by) {
  std::lock_guard<std::mutex> lock(lock_);
  offset_ += by;
}

std::string TokenRegistry::Issue(const std::string& user,
                                 const std::string& clientId,
                                 const std::string& scope) {
  // The text is drawn before the lock is taken. 32 random bytes become 43 characters, so a token
  // is 46 characters long with its prefix.
  IssuedToken token{"sq." + RandomText(32), user, clientId, scope};
  std::lock_guard<std::mutex> lock(lock_);
  Entry entry{token, Clock::now() + offset_ +
                         std::chrono::seconds(kTokenLifetimeSeconds)};
  // The map serves lookups by text, while issued_ keeps the order of issue for All. Entries stay
  // after they expire, which lets Verify tell an expired token from an unknown one.
  tokens_[token.token] = entry;
  issued_.push_back(token);
  return token.token;
}

TokenRegistry::Check TokenRegistry::Verify(const std::string& text,
                                           const std::string& scope,
                                           IssuedToken* token) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = tokens_.find(text);
  if (it == tokens_.end()) return Check::kUnknown;
  // The moment of expiry already counts as expired. This comes before the scope check, so an
  // expired token of another scope is reported as expired.
  if (Clock::now() + offset_ >= it->second.expires) return Check::kExpired;
  if (it->second.token.scope != scope) return Check::kWrongScope;
  *token = it->second.token;
  return Check::kOk;
}

std::vector<IssuedToken> TokenRegistry::All() const {
  std::lock_guard<std::mutex> lock(lock_);
  return issued_;
}

bool RequireBearer(const RecordedRequest& request, const TokenRegistry& tokens,
                   const std::string& scope, IssuedToken* token,
                   HttpResponse* refusal) {
  std::string why;
  if (!request.HasHeader("Authorization")) {
    why = "header Authorization missing";
  } else {
    std::string value = request.Header("Authorization");
    if (value == "Bearer") {
      // "Bearer " with nothing after it; the trailing blank is not part of
      // the field value.
      why = "bearer token is empty";
    } else if (value.compare(0, 7, "Bearer ") != 0) {
      why = "header Authorization must be \"Bearer <token>\"";
    } else {
      // Dropping the seven characters of "Bearer " leaves the text as Issue returned it. `token`
      // is filled only on kOk.
      switch (tokens.Verify(value.substr(7), scope, token)) {
        case TokenRegistry::Check::kOk:
          return true;
        case TokenRegistry::Check::kUnknown:
          why = "bearer token is not known";
          break;
        case TokenRegistry::Check::kExpired:
          why = "bearer token expired";
          break;
        case TokenRegistry::Check::kWrongScope:
          why = "bearer token is not of scope \"" + scope + "\"";
          break;
      }
    }
  }
  *refusal = HttpResponse::Error(401, why);
  refusal->headers.emplace_back("WWW-Authenticate",
                                "Bearer error=\"invalid_token\"");
  return false;
}

std::string RandomText(size_t bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()),
             static_cast<int>(raw.size()));
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : raw) {
    // Old bits are not masked off. At most 4 are left over from the byte before, so no more than
    // 12 are pending, and the & 63 below ignores the rest.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      out += kAlphabet[(acc >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  // The last 2 or 4 bits are filled up with zeros on the right. The single byte 0x41 gives 010000
  // and then 01 padded to 010000, so "QQ".
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  return out;
}

bool SecretEquals(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp reads the same count from both texts, so the sizes must match first. Only the
  // comparison of contents takes constant time; a different length returns at once.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace skyquill::cloud
