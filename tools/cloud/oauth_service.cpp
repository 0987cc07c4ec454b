// SPDX-License-Identifier: Apache-2.0
// Authorization and token endpoints, each as authorise, read the request
// (see oauth_requests.h), look up, act. Error texts never repeat a code,
// secret or token.
#include "oauth_service.h"

#include "cloud_topology.h"
#include "form_codec.h"
#include "oauth_requests.h"

namespace skyquill::cloud {
namespace {

// Both endpoints call this before they look at credentials or the body, so a wrong method is
// refused first whatever else the request holds. HTTP expects a 405 to list the accepted methods
// in Allow.
HttpResponse MethodNotAllowed(const RecordedRequest& request) {
  HttpResponse r = HttpResponse::OAuthError(
      405, "invalid_request",
      "method " + request.method + " is not allowed; use POST");
  r.headers.emplace_back("Allow", "POST");
  return r;
}

// The user that HTTP Basic authorization names, when the password is
// theirs; null otherwise.
const CloudUser* SignedInUser(const CloudState& state,
                              const RecordedRequest& request) {
  std::string auth = request.Header("Authorization");
  std::string decoded;
  // compare takes what there is of a shorter string, so a missing or empty header is simply
  // unequal, and substr(6) runs only once the six-character prefix has matched. The match is
  // case-sensitive: "basic " is refused.
  if (auth.compare(0, 6, "Basic ") != 0 ||
      !Base64Decode(auth.substr(6), &decoded)) {
    return nullptr;
  }
  // The split is at the first colon, so a password may hold colons itself: "ann:a:b" gives the
  // name "ann" and the password "a:b".
  size_t colon = decoded.find(':');
  if (colon == std::string::npos) return nullptr;
  std::string name = decoded.substr(0, colon);
  const CloudUser* user = nullptr;
  // The loop runs on after a match, so of two entries with the same name and password the later
  // one is returned. The pointer aims into state.users and holds only while that list stays
  // unchanged.
  for (const auto& u : state.users) {
    if (u.name == name && SecretEquals(u.password, decoded.substr(colon + 1))) {
      user = &u;
    }
  }
  return user;
}

}  // namespace

OAuthService::OAuthService(const CloudState& state, TokenRegistry& tokens)
    : state_(state), tokens_(tokens) {}

const CloudClient* OAuthService::FindClient(const std::string& clientId) const {
  for (const auto& c : state_.clients) {
    if (c.clientId == clientId) return &c;
  }
  return nullptr;
}

// The queued code is used up by the next Authorize that succeeds. A second call before then
// replaces the first, and an empty string goes back to random codes.
void OAuthService::SetNextCode(std::string code) {
  std::lock_guard<std::mutex> lock(lock_);
  nextCode_ = std::move(code);
}

std::vector<std::string> OAuthService::IssuedCodes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return issued_;
}

// Every check comes before the lock, so a refused request neither uses up a queued code nor leaves
// a grant behind.
HttpResponse OAuthService::Authorize(const RecordedRequest& request) {
  if (request.method != "POST") return MethodNotAllowed(request);
  const CloudUser* user = SignedInUser(state_, request);
  if (!user) {
    HttpResponse r = HttpResponse::OAuthError(
        401, "access_denied",
        "header Authorization must be Basic with a known user and password");
    r.headers.emplace_back("WWW-Authenticate",
                           "Basic realm=\"skyquill local cloud\"");
    return r;
  }
  AuthorizeFields fields;
  HttpResponse refusal;
  if (!ReadAuthorizeRequest(request, &fields, &refusal)) return refusal;
  const CloudClient* client = FindClient(fields.clientId);
  if (!client) {
    return HttpResponse::OAuthError(
        400, "unauthorized_client",
        "client_id \"" + fields.clientId + "\" is not registered");
  }
  // The scope is compared as one whole string, so a subset of the registered scopes, or the same
  // ones in another order, is refused.
  if (fields.scope != client->scope) {
    return HttpResponse::OAuthError(400, "invalid_scope",
                                    "scope \"" + fields.scope +
                                        "\" is not registered for client " +
                                        client->clientId);
  }
  // The redirect_uri may be left out here. The grant and the Location header use the registered
  // one either way, and Token later compares against that.
  if (fields.redirectUri && *fields.redirectUri != client->redirectUri) {
    return HttpResponse::OAuthError(
        400, "invalid_request",
        "redirect_uri differs from the one registered for client " +
            client->clientId);
  }
  std::string code;
  {
    // One lock covers taking the queued code, storing the grant and listing the code, so two
    // requests at once cannot both take the same queued code.
    std::lock_guard<std::mutex> lock(lock_);
    if (!nextCode_.empty()) {
      // Swapping with the still empty `code` clears nextCode_, so the queued code is served once.
      code.swap(nextCode_);
    } else {
      // A "/" in every code keeps the clients' percent-encoding honest.
      code = "4/" + RandomText(24);
    }
    // Assignment replaces an older grant: a code that is queued again starts afresh, unused and
    // with a new issue time. The time comes from tokens_.Now(), the same clock that Token measures
    // the age with.
    grants_[code] = Grant{user->name,          client->clientId, client->scope,
                          client->redirectUri, tokens_.Now(),    false};
    issued_.push_back(code);
  }
  std::string location = client->redirectUri;
  // A registered URI may already carry a query: "/cb" becomes "/cb?code=...", while "/cb?x=1"
  // becomes "/cb?x=1&code=...".
  location += location.find('?') == std::string::npos ? "?" : "&";
  location += "code=" + FormEncode(code);
  if (fields.state) location += "&state=" + FormEncode(*fields.state);
  HttpResponse r;
  r.status = 302;
  r.headers.emplace_back("Location", location);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse OAuthService::Token(const RecordedRequest& request) {
  if (request.method != "POST") return MethodNotAllowed(request);
  // The client authenticates in the form body, so the request is read first.
  TokenFields fields;
  HttpResponse refusal;
  if (!ReadTokenRequest(request, &fields, &refusal)) return refusal;
  const CloudClient* client = FindClient(fields.clientId);
  if (!client) {
    return HttpResponse::OAuthError(
        401, "invalid_client",
        "query client_id \"" + fields.clientId + "\" is not registered");
  }
  // The client id arrives twice, in the query and in the form. The query's id picks the client,
  // and the form's must then agree with it.
  if (fields.formClientId != client->clientId) {
    return HttpResponse::OAuthError(
        400, "invalid_request", "form body client_id differs from the query's");
  }
  if (!SecretEquals(fields.clientSecret, client->secret)) {
    return HttpResponse::OAuthError(
        401, "invalid_client",
        fields.clientSecret.empty()
            ? "client_secret is empty"
            : "client_secret does not match client " + client->clientId);
  }
  const std::string& code = fields.code;
  const std::string& redirectUri = fields.redirectUri;
  // The grant is copied out under the lock, so the token can be issued after the lock is released.
  Grant grant;
  {
    // Finding the code and marking it used happen under one lock, so of two simultaneous exchanges
    // of one code only one succeeds.
    std::lock_guard<std::mutex> lock(lock_);
    auto it = grants_.find(code);
    if (it == grants_.end()) {
      return HttpResponse::OAuthError(400, "invalid_grant",
                                      "code is not known");
    }
    Grant& g = it->second;
    // Used grants stay in the map, so a repeat is told "already exchanged" instead of "not known".
    // This test precedes the expiry test, so an old used code is also reported as exchanged.
    if (g.used) {
      return HttpResponse::OAuthError(400, "invalid_grant",
                                      "code was already exchanged");
    }
    // A code whose age equals the lifetime exactly has already expired.
    if (tokens_.Now() - g.issued >=
        std::chrono::seconds(kCodeLifetimeSeconds)) {
      return HttpResponse::OAuthError(400, "invalid_grant", "code expired");
    }
    if (g.clientId != client->clientId) {
      return HttpResponse::OAuthError(400, "invalid_grant",
                                      "code was issued to another client");
    }
    if (redirectUri != g.redirectUri) {
      return HttpResponse::OAuthError(400, "invalid_grant",
                                      "redirect_uri \"" + redirectUri +
                                          "\" is not the one registered "
                                          "for client " +
                                          client->clientId);
    }
    // Reached only when every check has passed, so a refused attempt, say with a wrong
    // redirect_uri, does not use up the code.
    g.used = true;
    grant = g;
  }
  std::string token = tokens_.Issue(grant.user, grant.clientId, grant.scope);
  HttpResponse r =
      HttpResponse::Json(200, {{"access_token", token},
                               {"token_type", "Bearer"},
                               {"expires_in", kTokenLifetimeSeconds},
                               {"scope", grant.scope}});
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Pragma", "no-cache");
  // Lets the client's cookie file show a real round trip.
  r.headers.emplace_back("Set-Cookie", "sq_session=" + RandomText(12) +
                                           "; Path=/; Secure; HttpOnly");
  return r;
}

}  // namespace skyquill::cloud
