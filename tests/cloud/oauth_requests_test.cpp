// SPDX-License-Identifier: Apache-2.0
// The account service's request readers on their own: the record each reads
// from a good request, and the OAuth error of each refusal, which never
// repeats the code or the client secret.
#include "oauth_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud_fixture.h"

namespace skyquill::test {
namespace {

using cloud::RecordedRequest;

constexpr char kCode[] = "4/c0de+/=";
constexpr char kSecret[] = "s3cr3t-value";
// The encoded code decodes to kCode, and the five fields stand in the order the token reader
// insists on. Offsets expected further down rest on this text: "grant_type=authorization_code"
// fills bytes 0 to 28, the value of code starts at 35, and the third field starts at 53. Editing
// either of the first two fields moves those numbers.
const std::string kTokenForm =
    "grant_type=authorization_code&code=4%2Fc0de%2B%2F%3D&client_id=42"
    "&client_secret=" + std::string(kSecret) +
    "&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcb";

// The fields of this body need no fixed order: the first test sends client_id before
// response_type, then the reverse, and both must be read.
RecordedRequest Authorize(const std::string& body,
                          const std::string& type =
                              "application/x-www-form-urlencoded") {
  return RequestOf("/oauth2/v3/authorize",
                   {"Authorization: Basic YTpi", "Content-Type: " + type},
                   body);
}

// Each argument defaults to its good value, so a refusal case replaces just the piece it is about.
// A case that changes the headers has to restate body and query, since they come first.
RecordedRequest Token(const std::string& body = kTokenForm,
                      const std::string& query =
                          "client_id=42&cversion=win_OvID_4.0.4.001",
                      std::vector<std::string> headers = {
                          "Content-Type:application/x-www-form-urlencoded",
                          "Charset:UTF-8"}) {
  return RequestOf("/oauth2/v3/token?" + query, std::move(headers), body);
}

TEST(OAuthRequestsTest, AuthorizeRequestReadsClientScopeAndOptionalFields) {
  cloud::AuthorizeFields fields;
  cloud::HttpResponse refusal;
  ASSERT_TRUE(cloud::ReadAuthorizeRequest(
      Authorize("client_id=42&response_type=code&scope=a+b%2Fc&state=s%261"
                "&redirect_uri=http%3A%2F%2Fx%2F",
                "application/x-www-form-urlencoded; charset=UTF-8"),
      &fields, &refusal))
      << refusal.body;
  EXPECT_EQ(fields.clientId, "42");
  EXPECT_EQ(fields.scope, "a b/c");
  // The body has to be split at "&" before values are decoded: "s%261" is then one value, "s&1".
  // Decoding first would cut it into "s" and a stray field "1".
  EXPECT_EQ(fields.state, "s&1");
  EXPECT_EQ(fields.redirectUri, "http://x/");

  // Absent is not empty: an empty state still travels back.
  ASSERT_TRUE(cloud::ReadAuthorizeRequest(
      Authorize("response_type=code&client_id=42&scope=p&state="), &fields,
      &refusal));
  EXPECT_EQ(fields.state, "");
  EXPECT_FALSE(fields.redirectUri.has_value());
}

TEST(OAuthRequestsTest, TokenRequestReadsQueryClientAndTheFiveFields) {
  cloud::TokenFields fields;
  cloud::HttpResponse refusal;
  ASSERT_TRUE(cloud::ReadTokenRequest(Token(), &fields, &refusal))
      << refusal.body;
  EXPECT_EQ(fields.clientId, "42");
  EXPECT_EQ(fields.code, kCode);
  EXPECT_EQ(fields.formClientId, "42");
  EXPECT_EQ(fields.clientSecret, kSecret);
  EXPECT_EQ(fields.redirectUri, "http://127.0.0.1:1/cb");

  // Either case of hex digit, and "+" as a blank, in every field.
  ASSERT_TRUE(cloud::ReadTokenRequest(
      Token(Replaced(Replaced(kTokenForm, "%2Fc0de%2B%2F%3D", "%2fc0de%2b+"),
                     "%3A1%2Fcb", "%3a1%2fcb")),
      &fields, &refusal))
      << refusal.body;
  // "%2b" is an encoded plus and the raw "+" after it a blank, so "4%2fc0de%2b+" must end in a
  // plus and then a blank.
  EXPECT_EQ(fields.code, "4/c0de+ ");
  EXPECT_EQ(fields.redirectUri, "http://127.0.0.1:1/cb");

  // The query's client and the form's are read apart: the service tells a
  // mismatch from an unknown client.
  ASSERT_TRUE(cloud::ReadTokenRequest(
      Token(Replaced(kTokenForm, "&client_id=42", "&client_id=7")), &fields,
      &refusal));
  EXPECT_EQ(fields.clientId, "42");
  EXPECT_EQ(fields.formClientId, "7");
}

// One refusal case. The request is a function, so it is built when its test runs and a case can
// alter the finished record first, as AuthorizeQuery does.
struct Refused {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<RecordedRequest()> request;
  bool token;  // the token reader, else the authorize reader
  // Compared for equality, unlike the description below.
  const char* error;
  // Only has to occur somewhere in the answer's description, so a case may leave out an offset
  // that would change with the length of kTokenForm, as TokenSixthField does.
  const char* description;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Refused. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

const Refused kRefused[] = {
    {"AuthorizeQuery",
     [] {
       RecordedRequest r = Authorize("response_type=code&client_id=1&scope=s");
       // Authorize() takes no query, so it is added to the finished target. The body stays
       // complete, which leaves the query as the one reason to refuse.
       r.target += "?scope=s";
       return r;
     },
     false, "invalid_request", "parameters belong in the form body"},
    {"AuthorizeJsonBody",
     [] { return Authorize("{}", "application/json"); }, false,
     "invalid_request",
     "header Content-Type must be \"application/x-www-form-urlencoded\""},
    {"AuthorizeUnknownField",
     [] { return Authorize("response_type=code&client_id=1&scope=s&x=1"); },
     false, "invalid_request", "byte offset 39: unknown field \"x\""},
    {"AuthorizeFieldTwice",
     [] {
       // The first three fields take 38 bytes and the "&" is byte 38, so the second client_id
       // starts at 39. The error names the repeat, not the first one at 19.
       return Authorize("response_type=code&client_id=1&scope=s&client_id=2");
     },
     false, "invalid_request", "byte offset 39: field \"client_id\" given twice"},
    {"AuthorizeScopeMissing",
     [] { return Authorize("response_type=code&client_id=1"); }, false,
     "invalid_request", "field \"scope\" missing"},
    {"AuthorizeImplicitGrant",
     [] { return Authorize("response_type=token&client_id=1&scope=s"); },
     false, "unsupported_response_type", "response_type must be \"code\""},
    {"TokenQueryReversed",
     [] {
       return Token(kTokenForm, "cversion=win_OvID_4.0.4.001&client_id=42");
     },
     true, "invalid_request", "query must be \"client_id=...&cversion=...\""},
    {"TokenOldCversion",
     [] { return Token(kTokenForm, "client_id=42&cversion=win_OvID_4.0.3.000"); },
     true, "invalid_request",
     "cversion must be \"win_OvID_4.0.4.001\", got \"win_OvID_4.0.3.000\""},
    {"TokenWithoutContentType",
     [] { return Token(kTokenForm, "client_id=42&cversion=win_OvID_4.0.4.001",
                       {"Charset:UTF-8"}); },
     true, "invalid_request", "header Content-Type missing"},
    {"TokenCharsetBeforeType",
     [] {
       // Both headers are present with good values; only their order is wrong.
       return Token(kTokenForm, "client_id=42&cversion=win_OvID_4.0.4.001",
                    {"Charset:UTF-8",
                     "Content-Type:application/x-www-form-urlencoded"});
     },
     true, "invalid_request", "header Charset must follow header Content-Type"},
    {"TokenSecretBeforeClient",
     [] {
       // The third field starts at 53 here as in kTokenForm. The message may quote the name
       // "client_secret" found there, but the test below fails if the value comes with it.
       return Token("grant_type=authorization_code&code=4%2Fc0de%2B%2F%3D"
                    "&client_secret=" + std::string(kSecret) +
                    "&client_id=42&redirect_uri=x");
     },
     true, "invalid_request",
     "byte offset 53: field 3 must be \"client_id\", got \"client_secret\""},
    {"TokenBodyEndsEarly",
     [] { return Token(kTokenForm.substr(0, kTokenForm.find("&redirect_uri"))); },
     true, "invalid_request",
     "field 5 must be \"redirect_uri\", the body ends"},
    {"TokenSixthField",
     [] { return Token(kTokenForm + "&scope=p"); }, true, "invalid_request",
     ": unexpected field \"scope\""},
    {"TokenBadEscapeInTheCode",
     [] { return Token(Replaced(kTokenForm, "%2Fc0de", "%2Gc0de")); }, true,
     "invalid_request",
     "byte offset 36: \"%\" must be followed by two hexadecimal digits"},
    {"TokenRefreshGrant",
     [] {
       return Token(Replaced(kTokenForm, "=authorization_code",
                             "=refresh_token"));
     },
     true, "unsupported_grant_type",
     "grant_type must be \"authorization_code\""},
};

// Adds nothing to its base; it exists to tie the parameter type to the suite name that TEST_P and
// the instantiation share.
class OAuthRequestRefusalTest : public ::testing::TestWithParam<Refused> {};

INSTANTIATE_TEST_SUITE_P(Cases, OAuthRequestRefusalTest,
                         ::testing::ValuesIn(kRefused),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Picks the reader by the token flag, since the two fill different records, then holds both to the
// same answer: status 400 and a JSON body with "error" and "error_description".
TEST_P(OAuthRequestRefusalTest, IsAnOAuthErrorThatNamesTheFault) {
  cloud::HttpResponse refusal;
  bool read;
  if (GetParam().token) {
    cloud::TokenFields fields;
    read = cloud::ReadTokenRequest(GetParam().request(), &fields, &refusal);
  } else {
    cloud::AuthorizeFields fields;
    read = cloud::ReadAuthorizeRequest(GetParam().request(), &fields, &refusal);
  }
  // Stops here if the request was accepted, because the refusal would then hold no answer to parse
  // below.
  ASSERT_FALSE(read);
  EXPECT_EQ(refusal.status, 400);
  nlohmann::json body = nlohmann::json::parse(refusal.body);
  EXPECT_EQ(body["error"], GetParam().error);
  std::string description = body["error_description"];
  EXPECT_NE(description.find(GetParam().description), std::string::npos)
      << description;
  EXPECT_EQ(refusal.body.find(kSecret), std::string::npos) << refusal.body;
  // "c0de" is the stretch of the code that percent-encoding leaves alone, so this one search
  // catches both the raw "4%2Fc0de" and the decoded "4/c0de".
  EXPECT_EQ(refusal.body.find("c0de"), std::string::npos) << refusal.body;
}

}  // namespace
}  // namespace skyquill::test
