// SPDX-License-Identifier: Apache-2.0
// GET /smart-life/v3/devices.
#include "smart_home_service.h"

namespace skyquill::cloud {

// Returns the device list of the user a bearer token was issued to, read from the shared cloud
// state. Devices runs its checks in a fixed order, and the first that fails decides the answer.
// State and token registry are held by reference, so both must outlive the service.
SmartHomeService::SmartHomeService(const CloudState& state,
                                   const TokenRegistry& tokens,
                                   std::string scope)
    : state_(state), tokens_(tokens), scope_(std::move(scope)) {}

HttpResponse SmartHomeService::Devices(const RecordedRequest& request) const {
  if (request.method != "GET") {
    HttpResponse r = HttpResponse::Error(
        405, "method " + request.method + " is not allowed; use GET");
    r.headers.emplace_back("Allow", "GET");
    return r;
  }
  if (!request.Query().empty()) {
    return HttpResponse::Error(400, "the device list takes no query");
  }
  IssuedToken token;
  HttpResponse refusal;
  if (!RequireBearer(request, tokens_, scope_, &token, &refusal)) {
    return refusal;
  }
  const std::string type = request.Header("Content-Type");
  // Compared byte for byte, so another letter case or a blank after the semicolon is refused.
  if (type != "application/json;Charset=UTF-8") {
    return HttpResponse::Error(
        400,
        "header Content-Type must be \"application/json;Charset=UTF-8\""
        ", got \"" +
            type + "\"");
  }
  if (!request.Body().empty()) {
    return HttpResponse::Error(400, "a GET carries no body");
  }
  for (const auto& user : state_.users) {
    if (user.name == token.user) return HttpResponse::Json(200, user.devices);
  }
  // A valid token whose user is not in the state gets an empty list, not an error.
  return HttpResponse::Json(200, nlohmann::json::array());
}

}  // namespace skyquill::cloud
