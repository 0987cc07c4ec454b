// SPDX-License-Identifier: Apache-2.0
// How the account service stand-in signs its test user in: a real
// authorization code from the cloud's authorization endpoint.
#pragma once

#include <string>

#include "account_config.h"

namespace lumo {

// POSTs the user's credentials with the client identifier and scope; true
// with the code of the redirect the endpoint answers. `failure` says why
// not, without any secret in it.
bool RequestAuthorizationCode(const AccountConfig& config,
                              const std::string& clientId,
                              const std::string& scope, std::string& code,
                              std::string& failure);

// Pieces of the exchange, testable alone.
std::string FormEncode(const std::string& text);
std::string PercentDecode(const std::string& text);
// The value of `name` in the query of a URL; false when absent.
bool QueryValue(const std::string& url, const std::string& name,
                std::string& value);
// The Location header of a raw header block; empty when none.
std::string LocationHeader(const std::string& headers);

}  // namespace lumo
