// SPDX-License-Identifier: Apache-2.0
// The account service's request readers, strict about every byte of the
// token request.
#include "oauth_requests.h"

#include <strings.h>

#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "cloud_topology.h"
#include "form_codec.h"

namespace skyquill::cloud {
namespace {

// Checks the two OAuth requests and copies their values into plain records, or fills in a 400
// answer at the first thing wrong. ReadAuthorizeRequest accepts its form fields in any order and
// allows optional ones, while ReadTokenRequest demands fixed fields in a fixed order, in the query
// as well as the form. Both leave the decoding to ParseFormFields and send each failure through
// Refuse. The output record is written only after the last check, so a refused request leaves it
// untouched.
constexpr char kFormType[] = "application/x-www-form-urlencoded";

// Returns false so that a reader can fill in the answer and leave in one statement.
bool Refuse(HttpResponse* refusal, const std::string& description,
            const char* code = "invalid_request") {
  *refusal = HttpResponse::OAuthError(400, code, description);
  return false;
}

// Index of the first header line with this name, or -1.
int HeaderIndex(const RecordedRequest& request, const std::string& name) {
  for (size_t i = 0; i < request.headerLines.size(); ++i) {
    const std::string& line = request.headerLines[i];
    // The colon must come right after the name, so "Content-Type-X: a" does not match
    // "Content-Type". The length test comes first to keep that index inside the line.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Drops parameters and the spaces before them: "text/plain ; charset=UTF-8" becomes "text/plain".
// Letter case is kept, so the comparison with kFormType is case-sensitive.
std::string MediaType(const std::string& value) {
  std::string type = value.substr(0, value.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

}  // namespace

bool ReadAuthorizeRequest(const RecordedRequest& request,
                          AuthorizeFields* fields, HttpResponse* refusal) {
  if (!request.Query().empty()) {
    return Refuse(refusal, "parameters belong in the form body, not the query");
  }
  if (MediaType(request.Header("Content-Type")) != kFormType) {
    return Refuse(refusal, std::string("header Content-Type must be \"") +
                               kFormType + "\"");
  }
  std::vector<FormField> list;
  std::string error;
  if (!ParseFormFields(request.Body(), "form body", true, &list, &error)) {
    return Refuse(refusal, error);
  }
  std::map<std::string, std::string> form;
  static const std::set<std::string> kKnown = {
      "response_type", "client_id", "scope", "state", "redirect_uri"};
  for (const auto& f : list) {
    // The message quotes the field's name and offset but not its value, which could be a secret
    // put under the wrong name.
    if (!kKnown.count(f.name)) {
      return Refuse(refusal, "form body byte offset " +
                                 std::to_string(f.offset) +
                                 ": unknown field \"" + f.name + "\"");
    }
    // emplace keeps the first value and reports the clash; ignoring its result would let
    // "state=a&state=b" pass as "a".
    if (!form.emplace(f.name, f.value).second) {
      return Refuse(refusal, "form body byte offset " +
                                 std::to_string(f.offset) + ": field \"" +
                                 f.name + "\" given twice");
    }
  }
  for (const char* required : {"response_type", "client_id", "scope"}) {
    // Only presence is tested here, not whether the value is empty.
    if (!form.count(required)) {
      return Refuse(refusal, std::string("form body: field \"") + required +
                                 "\" missing");
    }
  }
  if (form["response_type"] != "code") {
    return Refuse(refusal, "response_type must be \"code\"",
                  "unsupported_response_type");
  }
  *fields = AuthorizeFields{};
  fields->clientId = form["client_id"];
  fields->scope = form["scope"];
  // An absent field stays nullopt, so the caller can tell it from one sent with an empty value.
  if (form.count("state")) fields->state = form["state"];
  if (form.count("redirect_uri")) fields->redirectUri = form["redirect_uri"];
  return true;
}

bool ReadTokenRequest(const RecordedRequest& request, TokenFields* fields,
                      HttpResponse* refusal) {
  std::vector<FormField> query;
  std::string error;
  if (!ParseFormFields(request.Query(), "query", false, &query, &error)) {
    return Refuse(refusal, error);
  }
  // The count is tested first, which makes both indexes valid. An extra, repeated or swapped
  // parameter fails here too.
  if (query.size() != 2 || query[0].name != "client_id" ||
      query[1].name != "cversion") {
    return Refuse(refusal,
                  "query must be \"client_id=...&cversion=...\", in that "
                  "order");
  }
  if (query[1].value != kTokenCversion) {
    return Refuse(refusal, "query cversion must be \"" +
                               std::string(kTokenCversion) + "\", got \"" +
                               query[1].value + "\"");
  }

  int typeLine = HeaderIndex(request, "Content-Type");
  int charsetLine = HeaderIndex(request, "Charset");
  if (typeLine < 0) return Refuse(refusal, "header Content-Type missing");
  // Compares the entire value, unlike the authorize reader, so even an added "; charset=UTF-8" is
  // refused.
  if (request.Header("Content-Type") != kFormType) {
    return Refuse(refusal, "header Content-Type must be \"" +
                               std::string(kFormType) + "\", got \"" +
                               request.Header("Content-Type") + "\"");
  }
  if (charsetLine < 0) return Refuse(refusal, "header Charset missing");
  if (request.Header("Charset") != "UTF-8") {
    return Refuse(refusal, "header Charset must be \"UTF-8\", got \"" +
                               request.Header("Charset") + "\"");
  }
  // Only the relative order counts; other headers may stand between the two.
  if (charsetLine < typeLine) {
    return Refuse(refusal, "header Charset must follow header Content-Type");
  }

  std::vector<FormField> form;
  if (!ParseFormFields(request.Body(), "form body", true, &form, &error)) {
    return Refuse(refusal, error);
  }
  static const char* const kOrder[] = {"grant_type", "code", "client_id",
                                       "client_secret", "redirect_uri"};
  // Walks the expected names rather than the received ones, so a short body is caught as well:
  // with three correct fields, the error says field 4 must be "client_secret". Positions in
  // messages count from 1.
  for (size_t i = 0; i < std::size(kOrder); ++i) {
    if (i >= form.size()) {
      return Refuse(refusal, "form body: field " + std::to_string(i + 1) +
                                 " must be \"" + kOrder[i] +
                                 "\", the body ends");
    }
    if (form[i].name != kOrder[i]) {
      return Refuse(refusal, "form body byte offset " +
                                 std::to_string(form[i].offset) + ": field " +
                                 std::to_string(i + 1) + " must be \"" +
                                 kOrder[i] + "\", got \"" + form[i].name +
                                 "\"");
    }
  }
  // The loop has matched the first five fields, so index 5 is the first surplus one.
  if (form.size() > std::size(kOrder)) {
    return Refuse(refusal, "form body byte offset " +
                               std::to_string(form[5].offset) +
                               ": unexpected field \"" + form[5].name + "\"");
  }
  // The fixed order lets the values be read by index from here on; a change to kOrder must also
  // change these indexes.
  if (form[0].value != "authorization_code") {
    return Refuse(refusal, "grant_type must be \"authorization_code\"",
                  "unsupported_grant_type");
  }
  // The query's and the form's client id are both handed on without being compared; a mismatch is
  // left for the caller to notice.
  fields->clientId = query[0].value;
  fields->code = form[1].value;
  fields->formClientId = form[2].value;
  fields->clientSecret = form[3].value;
  fields->redirectUri = form[4].value;
  return true;
}

}  // namespace skyquill::cloud
