// SPDX-License-Identifier: Apache-2.0
// Sign-ins end to end: the account service stand-in obtains a real code from
// the local cloud, the product exchanges it at the token endpoint over
// HTTPS. The wire bytes, the retries, the failures and the log texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "account/credential_set.h"
#include "account/sign_in.h"
#include "account/token_cache.h"
#include "account_fixture.h"
#include "cloud_topology.h"
#include "header_lines.h"
#include "secret_scan.h"
#include "skyquill/skyquill.h"
#include "skyquill_build_settings.h"

namespace skyquill::account {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// The dots are written %2E here and the underscore %5F in the print redirect, so the expected
// encoding also escapes characters that URL encoding may leave as they are.
const char kEncodedHomeRedirect[] =
    "https%3A%2F%2Fsmarthome%2Eskyquill%2Einvalid%2Foauth%2Fcallback";
const char kEncodedPrintRedirect[] = "lumo%3A%2F%2Fredirect%5Furi";

// Gives the token address as the log shows it. The client ID goes in unencoded, just as the query
// of the recorded request target is compared below.
std::string TokenUrl(const char* clientId) {
  return std::string("https://127.0.0.11/oauth2/v3/token?client_id=") +
         clientId + "&cversion=win_OvID_4.0.4.001";
}

class ExchangeTest : public SignInFixture {};

TEST_F(ExchangeTest, ObtainsATokenOfEachScope) {
  // Secrets that a raw form would break apart.
  for (cloud::CloudClient& client : cloud_.State().clients) {
    // The prefix is set before the cloud starts. Sent raw, "&" would end the field, "=" would look
    // like a name separator, "+" would decode to a space and "%e/" is no valid escape, so only a
    // fully encoded secret survives the form.
    client.secret = "a&b=c+d %e/" + client.secret;
  }
  ASSERT_TRUE(StartAndBind());

  std::string home;
  // The order of the two fetches matters: the home token comes first and the print token second,
  // and requests, codes and sets below are paired by that index.
  ASSERT_EQ(FetchDomoraToken(home), kSuccess);
  EXPECT_EQ(ScopeOf(home), cloud::kDomoraScope);
  std::string print;
  ASSERT_EQ(EnsurePrintCloudToken(print), kSuccess);
  EXPECT_EQ(ScopeOf(print), cloud::kPrintScope);

  const auto requests = cloud_->RequestsTo(Service::kOAuth, cloud::kTokenPath);
  const std::vector<std::string> codes = cloud_->IssuedCodes();
  // Two requests and two codes mean one exchange for each fetch, with no retry and no code used
  // twice.
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_EQ(codes.size(), 2u);
  const struct {
    const cloud::CloudClient& client;
    const char* clientId;
  } sets[] = {{cloud_.SmartHomeClient(), SKYQUILL_SMARTHOME_CLIENT_ID},
              {cloud_.PrintClient(), SKYQUILL_PRINT_CLIENT_ID}};
  for (size_t i = 0; i < 2; ++i) {
    const cloud::RecordedRequest& request = requests[i];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, std::string(cloud::kTokenPath) +
                                  "?client_id=" + sets[i].clientId +
                                  "&cversion=win_OvID_4.0.4.001");
    // Every value is form-encoded, the secret included: raw, its "&" and
    // "=" would break the form apart.
    EXPECT_TRUE(test::SameSecret(
        request.Body(),
        "grant_type=authorization_code&code=" + test::PercentEncoded(codes[i]) +
            "&client_id=" + test::PercentEncoded(sets[i].clientId) +
            "&client_secret=" + test::PercentEncoded(sets[i].client.secret) +
            "&redirect_uri=" +
            test::PercentEncoded(sets[i].client.redirectUri)));
    // A copy, because the recorded request is const and the cookie line has to be taken out before
    // the comparison.
    cloud::RecordedRequest lines = request;
    // The cookie the first answer set may come back from the cookie file;
    // that round trip is tested on its own.
    if (i == 1) {
      auto& raw = lines.headerLines;
      raw.erase(std::remove_if(raw.begin(), raw.end(),
                               [](const std::string& line) {
                                 // rfind with position 0 can only match at the start of the line,
                                 // so this is a prefix test. It runs for the second request alone;
                                 // a cookie line in the first one would stay in the list that is
                                 // compared.
                                 return line.rfind("Cookie: ", 0) == 0;
                               }),
                raw.end());
    }
    EXPECT_TRUE(test::HeaderLinesAre(
        lines,
        {"Content-Type:application/x-www-form-urlencoded", "Charset:UTF-8"}));
  }

  EXPECT_EQ(CountCalls(std::string("SignIn ") + SKYQUILL_SMARTHOME_CLIENT_ID +
                       " " + cloud::kDomoraScope),
            1u);
  EXPECT_EQ(CountCalls(std::string("SignIn ") + SKYQUILL_PRINT_CLIENT_ID + " " +
                       cloud::kPrintScope),
            1u);
  // A log record ends with the name of the writing function in parentheses, directly after the
  // message, so the expected texts join the two without a space.
  EXPECT_EQ(CountLog("request url: " + TokenUrl(SKYQUILL_SMARTHOME_CLIENT_ID) +
                     "(GetAccessTokenRequest::InitHttpRequestUrl)"),
            1u);
  // The logged form keeps its field names but has nothing after "code=" and "client_secret=",
  // while the body checked above carries both values. The log must never show what was really sent
  // there.
  EXPECT_EQ(CountLog(std::string("request postData: "
                                 "grant_type=authorization_code&code=&client_"
                                 "id=") +
                     SKYQUILL_SMARTHOME_CLIENT_ID +
                     "&client_secret=&redirect_uri=" + kEncodedHomeRedirect +
                     "(GetAccessTokenRequest::InitPostData)"),
            1u);
  EXPECT_EQ(CountLog(std::string("request postData: "
                                 "grant_type=authorization_code&code=&client_"
                                 "id=") +
                     SKYQUILL_PRINT_CLIENT_ID +
                     "&client_secret=&redirect_uri=" + kEncodedPrintRedirect +
                     "(GetAccessTokenRequest::InitPostData)"),
            1u);
  EXPECT_EQ(CountLog("Enter GetCloudAccessToken.(GetCloudAccessToken)", 3), 2u);
  EXPECT_EQ(
      CountLog("g_lumoIsAccountLoggedInFunc res is : 0(GetCloudAccessToken)",
               3),
      2u);
  EXPECT_EQ(CountLog("get code success(LUMONotifyCallback)", 3), 2u);
  EXPECT_EQ(CountLog("sign in res is: 0(GetCloudAccessToken)", 3), 2u);
  EXPECT_EQ(CountLogStartingWith("receive header: HTTP/1.1 200", 3), 2u);
  // Transfers that succeed leave no such record; the failure tests below count on it appearing
  // once for each failed attempt.
  EXPECT_EQ(CountLogStartingWith("curl res is: "), 0u);
}

TEST_F(ExchangeTest, RetriesAfterAFailedAttempt) {
  ASSERT_TRUE(StartAndBind());
  // Without a count the fault hits one request: the first attempt gets the 503, the second a real
  // token, which makes two requests. The body holds an access_token inside broken markup, and the
  // scope check shows that its "no" was not taken for the token.
  cloud_->InjectFault(
      Endpoint::kToken,
      Fault::Status(503, "<html>{\"access_token\":\"no\"</html>"));
  std::string token;
  ASSERT_EQ(FetchDomoraToken(token), kSuccess);
  EXPECT_EQ(ScopeOf(token), cloud::kDomoraScope);
  EXPECT_EQ(TokenRequests(), 2u);
  // The number is the HTTP status when the server answered with an error, as here. When the
  // transfer itself failed it is libcurl's own code, such as 6 or 1 in later tests.
  EXPECT_EQ(CountLog("curl res is: 503(PostHttpRequest)", 3), 1u);
}

TEST_F(ExchangeTest, RefusalOnEveryAttemptAnswersWithoutAToken) {
  ASSERT_TRUE(StartAndBind());
  // Three refusals use up all three attempts of one fetch, so the print fetch at the end of the
  // test meets a working endpoint again.
  cloud_->InjectFault(
      Endpoint::kToken,
      Fault::Status(400, R"({"error":"invalid_grant","error_description":"x"})",
                    3));
  std::string token = "stale";
  // Success with an empty token: answered by the signal, not the time-out.
  ASSERT_EQ(FetchDomoraToken(token), kSuccess);
  EXPECT_TRUE(token.empty());
  EXPECT_EQ(TokenRequests(), 3u);
  EXPECT_EQ(CountLog("curl res is: 400(PostHttpRequest)", 3), 3u);
  // The failure record is written for each of the three attempts, but the status header of the
  // refusals is expected in the log only once.
  EXPECT_EQ(CountLogStartingWith("receive header: HTTP/1.1 400", 3), 1u);
  std::string copy = "untouched";
  EXPECT_EQ(EnsurePrintCloudToken(copy), kSuccess);  // the fault is used up
  EXPECT_EQ(ScopeOf(copy), cloud::kPrintScope);
}

TEST_F(ExchangeTest, UnreachableTokenEndpointEndsInTheTimeOut) {
  // The callback edits the options before the installation is used. Names under .invalid are
  // reserved and never resolve, so each attempt fails in the name lookup, which libcurl reports as
  // 6.
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    o.skyquillConfigXml =
        "<config oauth_host=\"https://oauth.skyquill.invalid\" "
        "printer_cloud_scope=\"" +
        std::string(cloud::kPrintScope) + "\" domora_scope=\"" +
        cloud::kDomoraScope + "\"/>";
  }));
  std::string token = "stale";
  // Unlike the refusal, whose JSON error body ends the wait with an empty token, an exchange that
  // got no body has nothing to parse and gives no answer, so the caller waits until the time-out.
  EXPECT_EQ(FetchDomoraToken(token), kSignInTimedOut);
  EXPECT_EQ(token, "");  // the fetcher empties it before the sign-in
  // The caller's time-out does not prove that the exchange is finished. Waiting for the delivery
  // record first keeps the counts below from being read halfway through the attempts.
  ASSERT_TRUE(WaitForCalls("Delivered 1", 1));
  EXPECT_EQ(CountLog("curl res is: 6(PostHttpRequest)", 3), 3u);
  EXPECT_EQ(TokenRequests(), 0u);
  const std::string& out = Stdout();
  // Code 101 is the JSON library's syntax error, raised here because no answer came that could be
  // parsed.
  EXPECT_NE(out.find("json throw an error: [json.exception.parse_error.101]"),
            std::string::npos);
  EXPECT_NE(out.find(" \n"), std::string::npos);
}

TEST_F(ExchangeTest, EncodesEveryByteOfTheCode) {
  ASSERT_TRUE(StartAndBind());
  // The code holds three characters with a meaning in a form: "/" becomes %2F, "=" becomes %3D and
  // "+" becomes %2B, giving ab%2Fcd%3Def%2Bg. A raw "+" would reach the endpoint as a space and
  // the code would not match.
  cloud_->SetNextAuthorizationCode("ab/cd=ef+g");
  std::string token;
  ASSERT_EQ(FetchDomoraToken(token), kSuccess);
  EXPECT_EQ(ScopeOf(token), cloud::kDomoraScope);
  const auto requests = cloud_->RequestsTo(Service::kOAuth, cloud::kTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  // The client ID stands here unencoded, whereas the first test encodes it. Both hold only while
  // the configured ID has no character that the encoding changes.
  EXPECT_TRUE(test::SameSecret(
      requests[0].Body(),
      std::string("grant_type=authorization_code&code=ab%2Fcd%3Def%2Bg") +
          "&client_id=" + SKYQUILL_SMARTHOME_CLIENT_ID + "&client_secret=" +
          test::PercentEncoded(cloud_.SmartHomeClient().secret) +
          "&redirect_uri=" + kEncodedHomeRedirect));
}

TEST_F(ExchangeTest, MissingCaBundleFailsEveryAttempt) {
  ASSERT_TRUE(StartAndBind([this](test::InstallationOptions& o) {
    o.omit.insert(test::kCaBundleFile);
    o.lumoAccount["caFile"] = cloud_.Pki().caCert;  // the stand-in's own
  }));
  std::string token;
  // Even with the test CA in the system store, no attempt falls back to it.
  EXPECT_EQ(FetchDomoraToken(token), kSignInTimedOut);
  ASSERT_TRUE(WaitForCalls("Delivered 1", 1));
  const std::string missing = installation_->Path(test::kCaBundleFile);
  // The record is expected three times, so the path is looked up again for each attempt and not
  // once for the sign-in.
  EXPECT_EQ(CountLog("ca file " + missing +
                         " does not exist(GetAccessTokenRequest::GetCAPath)",
                     4),
            3u);
  EXPECT_EQ(CountLogStartingWith("curl res is: ", 3), 3u);
  // The transfer fails before any HTTP request is sent, so the code and the secret never reach the
  // endpoint.
  EXPECT_EQ(TokenRequests(), 0u);
}

TEST_F(ExchangeTest, CodeDeliveredInsideSignInIsTaken) {
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    // With this delivery the code arrives while the SignIn call is still running, before the
    // caller has begun to wait. The sign-in must therefore be open before SignIn is called, and an
    // early answer must be kept for the wait.
    o.lumoAccount["delivery"] = "inline";
  }));
  std::string token;
  ASSERT_EQ(FetchDomoraToken(token), kSuccess);
  EXPECT_EQ(ScopeOf(token), cloud::kDomoraScope);
  std::string print;
  // A second sign-in shows that the inline delivery left nothing behind that blocks or answers the
  // next one.
  ASSERT_EQ(EnsurePrintCloudToken(print), kSuccess);
  EXPECT_EQ(ScopeOf(print), cloud::kPrintScope);
  EXPECT_EQ(TokenRequests(), 2u);
}

TEST_F(ExchangeTest, TruncatedAnswerLeavesNothingOfTheTokenOnStandardOutput) {
  ASSERT_TRUE(StartAndBind());
  const std::string planted = "PLANTEDTOKENPLANTEDTOKENPLANTEDTOKEN";
  // All three attempts get a cut-off body, so no retry can rescue the fetch and the parse error is
  // certain to be reached.
  cloud_->InjectFault(
      Endpoint::kToken,
      Fault::Truncate(3, "{\"access_token\":\"" + planted + planted + "\"}"));
  std::string token = "stale";
  EXPECT_EQ(FetchDomoraToken(token), kSignInTimedOut);
  ASSERT_TRUE(WaitForCalls("Delivered 1", 1));
  EXPECT_EQ(TokenRequests(), 3u);
  const std::string& out = Stdout();
  // The JSON library's syntax errors quote the text they last read, here a piece of the token.
  // Only the fixed start of the message is expected, and the checks below demand that no such
  // piece is printed.
  EXPECT_NE(out.find("json throw an error: "), std::string::npos);
  // The planted text repeats a unit of 12 characters, PLANTEDTOKEN, and the search is for that
  // unit. Any run of 23 or more characters of the token contains it whole, wherever the answer was
  // cut.
  EXPECT_TRUE(test::ContainsNoSecret(out, {planted.substr(0, 12)}));
  EXPECT_TRUE(test::ContainsNoSecret(installation_->ReadLog(),
                                     {planted.substr(0, 12)}));
}

// The body carries the code and the client secret: no attempt ever leaves
// TLS, neither by the configured host nor by a redirect.
class HttpsOnlyTest : public SignInFixture,
                      public ::testing::WithParamInterface<bool> {};

TEST_P(HttpsOnlyTest, RefusesEveryPlainHttpTransfer) {
  const bool byRedirect = GetParam();
  ASSERT_TRUE(StartAndBind([&](test::InstallationOptions& o) {
    // The redirect case keeps the default configuration, so its first hop is the regular HTTPS
    // endpoint.
    if (byRedirect) return;
    o.skyquillConfigXml =
        "<config oauth_host=\"http://127.0.0.11\" "
        "printer_cloud_scope=\"" +
        std::string(cloud::kPrintScope) + "\" domora_scope=\"" +
        cloud::kDomoraScope + "\"/>";
  }));
  if (byRedirect) {
    // A 307 tells the client to repeat the same method and body at the new address. Followed, it
    // would send the code and the secret in the clear, which makes it a stricter case than a 302,
    // where a POST usually turns into a GET.
    cloud_->InjectFault(
        Endpoint::kToken,
        Fault::Redirect("http://127.0.0.11/oauth2/v3/token", 3, 307));
  }
  std::string token;
  EXPECT_EQ(FetchDomoraToken(token), kSignInTimedOut);
  ASSERT_TRUE(WaitForCalls("Delivered 1", 1));
  // libcurl's 1 stands for an unsupported protocol: the transfer is refused for its scheme and not
  // because of a failed connection.
  EXPECT_EQ(CountLog("curl res is: 1(PostHttpRequest)", 3), 3u);
  // By redirect, each attempt reaches the HTTPS endpoint once and stops at the answer, which makes
  // three. With a plain HTTP host, nothing is sent at all.
  EXPECT_EQ(TokenRequests(), byRedirect ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(SignIn, HttpsOnlyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ByRedirect" : "ByHost";
                         });

class NoCodeTest : public SignInFixture,
                   public ::testing::WithParamInterface<const char*> {};

// Type 2, or type 1 without text: nothing to exchange, the wait times out.
TEST_P(NoCodeTest, StartsNoExchange) {
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    // GetParam is a static member, so the lambda can call it without capturing this.
    o.lumoAccount["delivery"] = GetParam();
  }));
  std::string token = "stale";
  EXPECT_EQ(FetchDomoraToken(token), kSignInTimedOut);
  EXPECT_EQ(token, "");  // the fetcher empties it before the sign-in
  // The prefix leaves out the type number that other tests wait for, because one of the two cases
  // delivers a type other than 1.
  ASSERT_TRUE(WaitForCalls("Delivered ", 1));
  EXPECT_EQ(TokenRequests(), 0u);
  EXPECT_EQ(CountLogStartingWith("request url: "), 0u);
  const bool null = std::string(GetParam()) == "null";
  // Only type 1 without text is logged as a null code; the other type passes without this record.
  EXPECT_EQ(CountLog("get code is null(LUMONotifyCallback)", 3),
            null ? 1u : 0u);
  EXPECT_EQ(CountLog("get code success(LUMONotifyCallback)"), 0u);
}

INSTANTIATE_TEST_SUITE_P(SignIn, NoCodeTest,
                         ::testing::Values("othertype", "null"));

TEST_F(ExchangeTest, NoNotificationEndsInTheTimeOut) {
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    o.lumoAccount["delivery"] = "never";
  }));
  const auto start = std::chrono::steady_clock::now();
  std::string token = "stale";
  EXPECT_EQ(FetchDomoraToken(token), kSignInTimedOut);
  // The wait lasts 4000 ms; 100 ms are left for timer tolerance. There is no upper bound, so a
  // slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(3900));
  EXPECT_EQ(CountCalls("SignIn "), 1u);
  // SignIn was called once, yet no result is logged for it: a sign-in that times out leaves no
  // such record.
  EXPECT_EQ(CountLogStartingWith("sign in res is: "), 0u);
}

// Pairs the login state that the service reports with the result the fetch must then give.
struct StateCase {
  int isAccountLoggedIn;
  int32_t result;
};

// GoogleTest finds this overload through the namespace of StateCase, so it has to stay next to the
// type. Without it, a failing case would be shown as raw bytes.
void PrintTo(const StateCase& c, std::ostream* out) {
  *out << "IsAccountLoggedIn " << c.isAccountLoggedIn;
}

class AccountStateTest : public SignInFixture,
                         public ::testing::WithParamInterface<StateCase> {};

TEST_P(AccountStateTest, OnlyZeroAndElevenAllowASignIn) {
  const StateCase c = GetParam();
  ASSERT_TRUE(StartAndBind([&](test::InstallationOptions& o) {
    o.lumoAccount["isAccountLoggedIn"] = c.isAccountLoggedIn;
  }));
  std::string token = "stale";
  EXPECT_EQ(FetchDomoraToken(token), c.result);
  // The state is logged for refused values too, which shows that it is asked for before the
  // decision to sign in.
  EXPECT_EQ(CountLog("g_lumoIsAccountLoggedInFunc res is : " +
                         std::to_string(c.isAccountLoggedIn) +
                         "(GetCloudAccessToken)",
                     3),
            1u);
  EXPECT_EQ(CountCalls("SignIn "), c.result == kSuccess ? 1u : 0u);
  if (c.result == kSuccess) {
    EXPECT_EQ(ScopeOf(token), cloud::kDomoraScope);
  } else {
    EXPECT_EQ(token, "");
  }
}

// State 0 is covered by the tests above, which log it on each fetch. Here 1 catches a check that
// accepts any nonzero state, and 12 one that accepts everything from 11 upwards.
INSTANTIATE_TEST_SUITE_P(SignIn, AccountStateTest,
                         ::testing::Values(StateCase{11, kSuccess},
                                           StateCase{1, kAccountStateUnusable},
                                           StateCase{12,
                                                     kAccountStateUnusable}));

TEST_F(ExchangeTest, UnboundServiceSignsNobodyIn) {
  // Starts the cloud and installs the product without the binding step that StartAndBind adds.
  ASSERT_TRUE(cloud_.Start());
  ASSERT_TRUE(Install());
  std::string token = "stale";
  EXPECT_EQ(FetchDomoraToken(token), kAccountNotBound);
  EXPECT_EQ(FetchPrintCloudToken(token), kAccountNotBound);
  // The cache turns any failure of the fetch into its own result, so the caller sees
  // kNoPrintCloudToken and not the reason.
  EXPECT_EQ(EnsurePrintCloudToken(token), kNoPrintCloudToken);
  EXPECT_EQ(token, "");  // the fetchers empty their out text first
  // Not even the login state is asked for: the missing binding is noticed before any call to the
  // service.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ExchangeTest, SignsInAfterASecondInitWithoutUninit) {
  ASSERT_TRUE(StartAndBind());
  // The second Init must succeed on a module that is already bound, and the code notification must
  // still reach the product afterwards, or the fetch below would time out.
  ASSERT_TRUE(InitLumoModule());
  std::string token;
  ASSERT_EQ(FetchDomoraToken(token), kSuccess);
  EXPECT_EQ(ScopeOf(token), cloud::kDomoraScope);
}

}  // namespace
}  // namespace skyquill::account
