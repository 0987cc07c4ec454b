// SPDX-License-Identifier: Apache-2.0
// Readers of the account service's requests: each checks one request's
// query, headers and form body, byte for byte, and reads it into a record,
// without authenticating anyone and without looking anything up. A refusal
// is an OAuth error answer that names the header, field or byte offset at
// fault, and never repeats a code or secret.
#pragma once

#include <optional>
#include <string>

#include "http_exchange.h"

namespace skyquill::cloud {

// POST /oauth2/v3/authorize (the stand-in's sign-in), response_type "code".
struct AuthorizeFields {
  std::string clientId;
  std::string scope;
  std::optional<std::string> state;
  std::optional<std::string> redirectUri;
};

// POST /oauth2/v3/token?client_id=...&cversion=..., grant_type
// "authorization_code". The query names the client; the form repeats it.
struct TokenFields {
  std::string clientId;      // of the query
  std::string code;
  std::string formClientId;  // of the form body
  std::string clientSecret;
  std::string redirectUri;
};

// Each is false with the answer to give in `refusal` (400 with
// "invalid_request", "unsupported_response_type" or
// "unsupported_grant_type").
bool ReadAuthorizeRequest(const RecordedRequest& request,
                          AuthorizeFields* fields, HttpResponse* refusal);
bool ReadTokenRequest(const RecordedRequest& request, TokenFields* fields,
                      HttpResponse* refusal);

}  // namespace skyquill::cloud
