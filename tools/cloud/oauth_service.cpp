// Authorization and token endpoints, strict about every byte of the token
// request. Error texts never repeat a code, secret or token.
#include "oauth_service.h"

#include <strings.h>

#include <iterator>
#include <set>

#include "cloud_topology.h"
#include "form_codec.h"

namespace skyquill::cloud {
namespace {

constexpr char kFormType[] = "application/x-www-form-urlencoded";

HttpResponse MethodNotAllowed(const RecordedRequest& request) {
  HttpResponse r = HttpResponse::OAuthError(
      405, "invalid_request",
      "method " + request.method + " is not allowed; use POST");
  r.headers.emplace_back("Allow", "POST");
  return r;
}

HttpResponse BadRequest(const std::string& description) {
  return HttpResponse::OAuthError(400, "invalid_request", description);
}

// Index of the first header line with this name, or -1.
int HeaderIndex(const RecordedRequest& request, const std::string& name) {
  for (size_t i = 0; i < request.headerLines.size(); ++i) {
    const std::string& line = request.headerLines[i];
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string MediaType(const std::string& value) {
  std::string type = value.substr(0, value.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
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

void OAuthService::SetNextCode(std::string code) {
  std::lock_guard<std::mutex> lock(lock_);
  nextCode_ = std::move(code);
}

std::vector<std::string> OAuthService::IssuedCodes() const {
  std::lock_guard<std::mutex> lock(lock_);
  return issued_;
}

HttpResponse OAuthService::Authorize(const RecordedRequest& request) {
  if (request.method != "POST") return MethodNotAllowed(request);
  if (!request.Query().empty()) {
    return BadRequest("parameters belong in the form body, not the query");
  }
  if (MediaType(request.Header("Content-Type")) != kFormType) {
    return BadRequest(std::string("header Content-Type must be \"") +
                      kFormType + "\"");
  }
  // The signed-in user, by HTTP Basic authorization.
  std::string auth = request.Header("Authorization");
  std::string decoded;
  const CloudUser* user = nullptr;
  if (auth.compare(0, 6, "Basic ") == 0 &&
      Base64Decode(auth.substr(6), &decoded)) {
    size_t colon = decoded.find(':');
    if (colon != std::string::npos) {
      std::string name = decoded.substr(0, colon);
      for (const auto& u : state_.users) {
        if (u.name == name &&
            SecretEquals(u.password, decoded.substr(colon + 1))) {
          user = &u;
        }
      }
    }
  }
  if (!user) {
    HttpResponse r = HttpResponse::OAuthError(
        401, "access_denied",
        "header Authorization must be Basic with a known user and password");
    r.headers.emplace_back("WWW-Authenticate",
                           "Basic realm=\"skyquill local cloud\"");
    return r;
  }
  std::vector<FormField> fields;
  std::string error;
  if (!ParseFormFields(request.Body(), "form body", true, &fields, &error)) {
    return BadRequest(error);
  }
  std::map<std::string, std::string> form;
  static const std::set<std::string> kKnown = {
      "response_type", "client_id", "scope", "state", "redirect_uri"};
  for (const auto& f : fields) {
    if (!kKnown.count(f.name)) {
      return BadRequest("form body byte offset " + std::to_string(f.offset) +
                        ": unknown field \"" + f.name + "\"");
    }
    if (!form.emplace(f.name, f.value).second) {
      return BadRequest("form body byte offset " + std::to_string(f.offset) +
                        ": field \"" + f.name + "\" given twice");
    }
  }
  for (const char* required : {"response_type", "client_id", "scope"}) {
    if (!form.count(required)) {
      return BadRequest(std::string("form body: field \"") + required +
                        "\" missing");
    }
  }
  if (form["response_type"] != "code") {
    return HttpResponse::OAuthError(400, "unsupported_response_type",
                                    "response_type must be \"code\"");
  }
  const CloudClient* client = FindClient(form["client_id"]);
  if (!client) {
    return HttpResponse::OAuthError(
        400, "unauthorized_client",
        "client_id \"" + form["client_id"] + "\" is not registered");
  }
  if (form["scope"] != client->scope) {
    return HttpResponse::OAuthError(400, "invalid_scope",
                                    "scope \"" + form["scope"] +
                                        "\" is not registered for client " +
                                        client->clientId);
  }
  if (form.count("redirect_uri") &&
      form["redirect_uri"] != client->redirectUri) {
    return BadRequest(
        "redirect_uri differs from the one registered for "
        "client " +
        client->clientId);
  }
  std::string code;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!nextCode_.empty()) {
      code.swap(nextCode_);
    } else {
      // A "/" in every code keeps the clients' percent-encoding honest.
      code = "4/" + RandomText(24);
    }
    grants_[code] = Grant{user->name,          client->clientId, client->scope,
                          client->redirectUri, tokens_.Now(),    false};
    issued_.push_back(code);
  }
  std::string location = client->redirectUri;
  location += location.find('?') == std::string::npos ? "?" : "&";
  location += "code=" + FormEncode(code);
  if (form.count("state")) location += "&state=" + FormEncode(form["state"]);
  HttpResponse r;
  r.status = 302;
  r.headers.emplace_back("Location", location);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

HttpResponse OAuthService::Token(const RecordedRequest& request) {
  if (request.method != "POST") return MethodNotAllowed(request);
  std::vector<FormField> query;
  std::string error;
  if (!ParseFormFields(request.Query(), "query", false, &query, &error)) {
    return BadRequest(error);
  }
  if (query.size() != 2 || query[0].name != "client_id" ||
      query[1].name != "cversion") {
    return BadRequest(
        "query must be \"client_id=...&cversion=...\", in "
        "that order");
  }
  if (query[1].value != kTokenCversion) {
    return BadRequest("query cversion must be \"" +
                      std::string(kTokenCversion) + "\", got \"" +
                      query[1].value + "\"");
  }
  const CloudClient* client = FindClient(query[0].value);
  if (!client) {
    return HttpResponse::OAuthError(
        401, "invalid_client",
        "query client_id \"" + query[0].value + "\" is not registered");
  }

  int typeLine = HeaderIndex(request, "Content-Type");
  int charsetLine = HeaderIndex(request, "Charset");
  if (typeLine < 0) return BadRequest("header Content-Type missing");
  if (request.Header("Content-Type") != kFormType) {
    return BadRequest("header Content-Type must be \"" +
                      std::string(kFormType) + "\", got \"" +
                      request.Header("Content-Type") + "\"");
  }
  if (charsetLine < 0) return BadRequest("header Charset missing");
  if (request.Header("Charset") != "UTF-8") {
    return BadRequest("header Charset must be \"UTF-8\", got \"" +
                      request.Header("Charset") + "\"");
  }
  if (charsetLine < typeLine) {
    return BadRequest("header Charset must follow header Content-Type");
  }

  std::vector<FormField> form;
  if (!ParseFormFields(request.Body(), "form body", true, &form, &error)) {
    return BadRequest(error);
  }
  static const char* const kOrder[] = {"grant_type", "code", "client_id",
                                       "client_secret", "redirect_uri"};
  for (size_t i = 0; i < std::size(kOrder); ++i) {
    if (i >= form.size()) {
      return BadRequest("form body: field " + std::to_string(i + 1) +
                        " must be \"" + kOrder[i] + "\", the body ends");
    }
    if (form[i].name != kOrder[i]) {
      return BadRequest("form body byte offset " +
                        std::to_string(form[i].offset) + ": field " +
                        std::to_string(i + 1) + " must be \"" + kOrder[i] +
                        "\", got \"" + form[i].name + "\"");
    }
  }
  if (form.size() > std::size(kOrder)) {
    return BadRequest("form body byte offset " +
                      std::to_string(form[5].offset) + ": unexpected field \"" +
                      form[5].name + "\"");
  }
  if (form[0].value != "authorization_code") {
    return HttpResponse::OAuthError(400, "unsupported_grant_type",
                                    "grant_type must be "
                                    "\"authorization_code\"");
  }
  if (form[2].value != client->clientId) {
    return BadRequest("form body client_id differs from the query's");
  }
  if (!SecretEquals(form[3].value, client->secret)) {
    return HttpResponse::OAuthError(
        401, "invalid_client",
        form[3].value.empty()
            ? "client_secret is empty"
            : "client_secret does not match client " + client->clientId);
  }
  const std::string& code = form[1].value;
  const std::string& redirectUri = form[4].value;
  Grant grant;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = grants_.find(code);
    if (it == grants_.end()) {
      return HttpResponse::OAuthError(400, "invalid_grant",
                                      "code is not known");
    }
    Grant& g = it->second;
    if (g.used) {
      return HttpResponse::OAuthError(400, "invalid_grant",
                                      "code was already exchanged");
    }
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
