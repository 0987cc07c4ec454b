// SPDX-License-Identifier: Apache-2.0
// The one request path: the settings each named request describes, and real
// transfers over loopback that show the perform honours them (refused
// options, kept connections, no silent resend, redirects, time-outs).
#include "transport/http_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/credential_set.h"
#include "account/get_access_token_request.h"
#include "account/sign_in.h"
#include "account/sign_in_slot.h"
#include "cloud_topology.h"
#include "log_reader.h"
#include "platform/manual_reset_event.h"
#include "printer_util.h"
#include "temp_dir.h"
#include "transport/base_api_service.h"
#include "transport/http_req_tool.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;
using transport::BaseApiService;
using transport::BodyPiece;
using transport::HttpMethod;
using transport::HttpReqTool;
using transport::HttpRequest;
using transport::ProxyChoice;
using transport::Trust;

// What a named request must describe, written out from the requirements.
struct Expected {
  const char* name;
  HttpMethod method;
  Trust trust;
  const char* caFileEnd;  // "" for the system store
  ProxyChoice proxy;
  long connectS;
  long totalS;
  long maxRedirects;
  bool sameOriginOnly;
  bool autoReferer;
  bool cookies;
  bool anyAuth;
};

// Any name other than the first two falls through to the token request, so a misspelt table entry
// would be checked against that one. Each branch passes the header line "X: 1", which the test
// expects back unchanged.
HttpRequest Describe(const std::string& name) {
  if (name == "runner") {
    return HttpReqTool::DescribeRequest(kFolderUrl, {}, {"X: 1"});
  }
  if (name == "smart-home") {
    return BaseApiService::DescribeRequest(kDevicesUrl, {"X: 1"});
  }
  // A body piece is only a pointer and a length, so the text is static to outlive the request
  // returned here.
  static const std::string body = "form";
  return account::GetAccessTokenRequest().DescribePost(
      "https://127.0.0.11/oauth2/v3/token", body, {"X: 1"}, 10, 12);
}

class NamedRequestTest : public TransportTest,
                         public ::testing::WithParamInterface<Expected> {};

TEST_P(NamedRequestTest, DescribesItsFixedSettings) {
  const Expected& e = GetParam();
  // The token request trusts only the installation's bundle, which must
  // exist for it to be named.
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  const HttpRequest r = Describe(e.name);
  EXPECT_EQ(r.method, e.method);
  EXPECT_EQ(r.headerLines, std::vector<std::string>{"X: 1"});
  EXPECT_EQ(r.trust, e.trust);
  // The table holds only the part after the installation folder, since that folder is known only
  // at run time.
  const std::string end = e.caFileEnd;
  if (end.empty()) {
    EXPECT_EQ(r.caFile, "");
  } else {
    EXPECT_EQ(r.caFile, ExeDir() + end);
  }
  EXPECT_EQ(r.proxy, e.proxy);
  EXPECT_EQ(r.connectTimeoutS, e.connectS);
  EXPECT_EQ(r.totalTimeoutS, e.totalS);
  EXPECT_EQ(r.maxRedirects, e.maxRedirects);
  EXPECT_EQ(r.sameOriginRedirectsOnly, e.sameOriginOnly);
  EXPECT_EQ(r.autoReferer, e.autoReferer);
  EXPECT_EQ(r.cookieFile.empty(), !e.cookies);
  if (e.cookies) {
    EXPECT_EQ(r.cookieFile, cloud_.Dir() + "/user/log/cookie_cur.txt");
  }
  EXPECT_EQ(r.anyHttpAuth, e.anyAuth);
  EXPECT_TRUE(r.tls12OrLater);
  EXPECT_TRUE(r.http11);
  EXPECT_TRUE(r.httpsOnly);
  EXPECT_FALSE(r.freshConnection);
  EXPECT_FALSE(r.logTag.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NamedRequestTest,
    ::testing::Values(
        Expected{"runner", HttpMethod::kPost, Trust::kSystemStore, "",
                 ProxyChoice::kSystem, 10, 2000, 0, false, false, false, false},
        Expected{"smart-home", HttpMethod::kGet, Trust::kCaFile,
                 "/config/smarthomerootcert.pem", ProxyChoice::kNone, 5, 5, 1,
                 false, true, false, false},
        Expected{"token", HttpMethod::kPost, Trust::kCaFile,
                 "/config/cacert.pem", ProxyChoice::kSystem, 10, 12, 1, true,
                 true, true, true}),
    [](const ::testing::TestParamInfo<Expected>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so
      // "smart-home" becomes "smart_home".
      std::string name = info.param.name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// A folder stands where the bundle should be, so a check that the path merely exists would accept
// it. The description must keep Trust::kCaFile with an empty caFile rather than fall back to the
// system store, and the transfer must then fail before any request reaches the server.
TEST_F(TransportTest, TokenRequestCaBundleThatIsAFolderIsNoBundle) {
  const std::string path = ExeDir() + "/config/cacert.pem";
  ASSERT_TRUE(MakeDirs(path));
  static const std::string body = "a=b";
  const HttpRequest r = account::GetAccessTokenRequest().DescribePost(
      "https://127.0.0.11/oauth2/v3/token", body, {}, 10, 12);
  EXPECT_EQ(r.trust, Trust::kCaFile);
  EXPECT_EQ(r.caFile, "");
  EXPECT_EQ(CountRecords(ReadLogFile(LogPath()),
                         "ca file " + path +
                             " does not exist(GetAccessTokenRequest::GetCAPath)",
                         4),
            1u);
  // And the transfer fails its certificate check.
  std::string responseBody, responseHeader;
  EXPECT_NE(account::GetAccessTokenRequest().PerformPost(
                "https://127.0.0.11/oauth2/v3/token", body, {}, responseBody,
                responseHeader, 10, 12),
            0);
  EXPECT_TRUE(cloud_->Requests().empty());
}

class RequestPathTest : public TransportTest {
 protected:
  // The divisor is not part of any one request, so it is put back to 1 here, which also happens
  // when a test stops early at a failed ASSERT.
  void TearDown() override {
    transport::SetTimeoutDivisorForTesting(1);
    TransportTest::TearDown();
  }
  // Starts from the runner's description, so redirects are off and the system store is trusted
  // until a test changes it. The pieces only point at the caller's bytes, which must live until
  // Perform returns. The tag "test" is what ends each expected log record as "(test)".
  HttpRequest Folder(std::vector<BodyPiece> body) {
    HttpRequest request = HttpReqTool::DescribeRequest(
        kFolderUrl, std::move(body), {"Content-Type: application/json"});
    request.logTag = "test";
    return request;
  }
  // Returns the level 4 texts in log order from the whole file, so a test with several failures
  // sees the earlier ones as well.
  std::vector<std::string> ErrorRecords() {
    std::vector<std::string> texts;
    for (const LogEntry& entry : ReadLogFile(LogPath())) {
      if (entry.level == 4) texts.push_back(entry.text);
    }
    return texts;
  }
  std::string body_, header_;
};

// Each case makes one option too long and leaves the rest of a fresh request valid, so the failure
// can only come from that option. Perform must give up with code 43, write one record that names
// the option, and send nothing.
TEST_F(RequestPathTest, RefusedOptionFailsWithItsCodeAndOneRecordNamingIt) {
  // libcurl refuses any text option longer than 8 000 000 bytes.
  const std::string huge(8000001, 'a');
  struct Case {
    const char* option;
    void (*edit)(HttpRequest&, const std::string&);
  };
  const Case cases[] = {
      {"CURLOPT_URL",
       [](HttpRequest& r, const std::string& h) { r.url = kFolderUrl + h; }},
      {"CURLOPT_CAINFO",
       [](HttpRequest& r, const std::string& h) {
         // Folder trusts the system store, so the trust is switched as well to bring the CA file
         // into play.
         r.trust = Trust::kCaFile;
         r.caFile = h;
       }},
      {"CURLOPT_COOKIEFILE",
       [](HttpRequest& r, const std::string& h) { r.cookieFile = "/" + h; }},
  };
  // Error records seen so far. The log grows across the cases, so the sizes expected are 1, 2 and
  // 3.
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    HttpRequest request = Folder({});
    c.edit(request, huge);
    const transport::HttpOutcome outcome =
        transport::Perform(request, body_, header_);
    EXPECT_EQ(outcome.code, 43);  // CURLE_BAD_FUNCTION_ARGUMENT
    const std::vector<std::string> errors = ErrorRecords();
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back(),
              std::string("option ") + c.option +
                  " refused, curl code 43: A libcurl function was given a "
                  "bad argument(test)");
    before = errors.size();
  }
  EXPECT_TRUE(cloud_->Requests().empty());
}

// Three requests in a row share one connection. After CloseIdleConnections the fourth has to open
// another, which makes two openings for four requests.
TEST_F(RequestPathTest, KeptConnectionCarriesTheNextRequestUntilClosed) {
  const uint64_t start = transport::ConnectionsOpened();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(transport::Perform(Folder({}), body_, header_).code, 0);
  }
  EXPECT_EQ(transport::ConnectionsOpened() - start, 1u);
  transport::CloseIdleConnections();
  EXPECT_EQ(transport::Perform(Folder({}), body_, header_).code, 0);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 2u);
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size(), 4u);
}

// Eight requests at once need eight connections; all eight are kept for the
// next eight, so none of those opens one.
TEST_F(RequestPathTest, EightRequestsAtOnceKeepTheirEightConnections) {
  // Sends eight requests from eight threads and returns how many succeeded. The fault is injected
  // anew for every round.
  auto round = [this] {
    cloud_->InjectFault(Endpoint::kFolder, Fault::Gather(8));
    // Atomic because the threads may add to it at the same time.
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        std::string body, header;
        if (transport::Perform(Folder({}), body, header).code == 0) {
          ++succeeded;
        }
      });
    }
    // The threads hold references to the locals above, so all are joined before the count is read
    // and the lambda returns.
    for (std::thread& t : threads) t.join();
    return succeeded.load();
  };
  const uint64_t start = transport::ConnectionsOpened();
  EXPECT_EQ(round(), 8);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 8u);
  EXPECT_EQ(round(), 8);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 8u);
}

// libcurl resends by itself when a reused connection dies before an answer, so the test first
// needs a kept connection for the fault to hit. Perform must then report 42 instead of letting the
// resend go out.
TEST_F(RequestPathTest, RequestUnansweredOnAKeptConnectionIsNotSentAgain) {
  const uint64_t start = transport::ConnectionsOpened();
  ASSERT_EQ(transport::Perform(Folder({}), body_, header_).code, 0);
  cloud_->InjectFault(Endpoint::kFolder, Fault::Close());
  const std::string payload = "{\"n\":1}";
  EXPECT_EQ(transport::Perform(Folder({{payload.data(), payload.size()}}),
                               body_, header_)
                .code,
            42);  // CURLE_ABORTED_BY_CALLBACK
  // Received once and not again: it may have been carried out.
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size(), 2u);
  EXPECT_EQ(ErrorRecords(),
            std::vector<std::string>{
                "connection closed before an answer, not sent again, curl "
                "code 42: Operation was aborted by an application "
                "callback(test)"});
  // The connection that failed is not the next one's. libcurl had opened a
  // second for its resend, stopped before anything went out on it.
  EXPECT_EQ(transport::Perform(Folder({}), body_, header_).code, 0);
  // One for the first request, one that libcurl opened for the stopped resend, and one for the
  // request just made.
  EXPECT_EQ(transport::ConnectionsOpened() - start, 3u);
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size(), 3u);
}

// The body is four pieces, one of them empty with a null pointer, which must not end the body
// early. A 307 keeps the method and body, so the pieces have to be read again from the first one
// for the second request.
TEST_F(RequestPathTest, PiecesGoOutInTurnAndAgainAfterARedirect) {
  const std::string a = "head-";
  const std::string b(200000, '\0');
  const std::string c = "-tail";
  HttpRequest request = Folder({{a.data(), a.size()},
                                {b.data(), b.size()},
                                {nullptr, 0},
                                {c.data(), c.size()}});
  // The runner's description allows no redirects, so the one needed here is enabled by hand.
  request.maxRedirects = 1;
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::Redirect("/print/v1/files", 1, 307));
  EXPECT_EQ(transport::Perform(request, body_, header_).code, 0);
  const auto requests =
      cloud_->RequestsTo(Service::kPrint, "/print/v1/files");
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    // 5 + 200000 + 5 = 200010 bytes, announced up front, so no chunked encoding is needed.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(a.size() + b.size() +
                                                         c.size()));
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_TRUE(r.Body() == a + b + c);
  }
}

// Two pieces of 2^62 bytes add up to 2^63, one more than a signed 64-bit length can hold, so
// BodyLength returns false and Perform gives 43. One byte less, 2^63 - 1, is still accepted. Only
// one byte really exists behind the pointers, so the sum must be checked before anything is read.
TEST_F(RequestPathTest, BodyLengthThatOverflowsIsRefusedBeforeSending) {
  const char byte = 'x';
  const uint64_t half = uint64_t{1} << 62;
  HttpRequest request = Folder({{&byte, half}, {&byte, half}});
  EXPECT_EQ(transport::Perform(request, body_, header_).code, 43);
  EXPECT_TRUE(cloud_->Requests().empty());
  uint64_t length = 0;
  EXPECT_FALSE(transport::BodyLength(request.body, &length));
  EXPECT_TRUE(transport::BodyLength({{&byte, half - 1}, {&byte, half}},
                                    &length));
  EXPECT_EQ(length, 2 * half - 1);
}

// Only the runner's result is checked; for the other two paths it is enough that the request
// arrived, as the count of three shows.
TEST_F(RequestPathTest, EveryPathSendsAnHttp11RequestLine) {
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "{}", {}, body_, header_), 0);
  BaseApiService::HttpsGetWithToken(kDevicesUrl, body_, header_, "t");
  account::GetAccessTokenRequest().PerformPost(
      "https://127.0.0.11/oauth2/v3/token?client_id=1", "a=b", {}, body_,
      header_, 10, 12);
  const auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    SCOPED_TRACE(cloud::ServiceName(r.service));
    EXPECT_EQ(r.version, "HTTP/1.1");
  }
}

// The token request's body carries the code and the client secret.
TEST_F(RequestPathTest, TokenRequestFollowsARedirectOnlyWithinItsOrigin) {
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  const std::string url = "https://127.0.0.11/oauth2/v3/token?client_id=1";
  account::GetAccessTokenRequest request;

  // A 307 makes the client repeat the POST with its body, so following this one would hand the
  // secret to the print host. The transfer must stop while the headers are still being read,
  // before any request goes out to 127.0.0.13.
  cloud_->InjectFault(Endpoint::kToken,
                      Fault::Redirect("https://127.0.0.13/print/v1/files", 1,
                                      307));
  EXPECT_EQ(request.PerformPost(url, "secret=s", {}, body_, header_, 10, 12),
            23);  // CURLE_WRITE_ERROR: stopped in the header callback
  EXPECT_TRUE(cloud_->Requests(Service::kPrint).empty());
  EXPECT_EQ(cloud_->Requests(Service::kOAuth).size(), 1u);
  EXPECT_EQ(ErrorRecords(),
            std::vector<std::string>{
                "redirect to another origin refused, curl code 23: Failed "
                "writing received data to disk/application"
                "(GetAccessTokenRequest::PerformPost)"});

  // Drops the first call's request, so that requests[0] and requests[1] below are the two hops of
  // the second call.
  cloud_->ClearRequests();
  cloud_->InjectFault(
      Endpoint::kToken,
      Fault::Redirect("/oauth2/v3/token?client_id=2", 1, 307));
  // The endpoint refuses the made-up form; what matters is where it went.
  EXPECT_EQ(request.PerformPost(url, "secret=s", {}, body_, header_, 10, 12),
            400);
  const auto requests = cloud_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].service, Service::kOAuth);
  // The redirect asks for client_id=2, which tells the second hop from the original with
  // client_id=1.
  EXPECT_EQ(requests[1].target, "/oauth2/v3/token?client_id=2");
  EXPECT_EQ(requests[1].Body(), "secret=s");
}

// A 503 is a complete answer, so its connection could be kept and reused. The same request object
// must still open a new one for its next attempt, which makes two openings rather than one.
TEST_F(RequestPathTest, TokenRetryAfterAFailedAttemptOpensItsOwnConnection) {
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  const std::string url = "https://127.0.0.11/oauth2/v3/token?client_id=1";
  account::GetAccessTokenRequest request;
  cloud_->InjectFault(Endpoint::kToken, Fault::Status(503, "{}", 2));
  const uint64_t start = transport::ConnectionsOpened();
  // PerformPost returns the curl code when a transfer fails, but the HTTP status when the server
  // answers with a refusal, here 503.
  EXPECT_EQ(request.PerformPost(url, "a=b", {}, body_, header_, 10, 12), 503);
  EXPECT_EQ(request.PerformPost(url, "a=b", {}, body_, header_, 10, 12), 503);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 2u);
}

// A peer that takes the TCP connection and never speaks TLS.
class SilentPeer {
 public:
  // Binds port 443 of the given address and listens but never calls accept. The kernel completes
  // the TCP handshake for the waiting connection by itself, so the client connects, sends its TLS
  // hello and gets no reply. Binding a port this low can need extra privileges, so callers must
  // check ok().
  explicit SilentPeer(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(443);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    ok_ = fd_ >= 0 &&
          ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0 &&
          ::listen(fd_, 8) == 0;
  }
  ~SilentPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// What the sign-in's exchange hands the transport, seen as it is performed.
struct ObservedRequest {
  std::string logTag;
  long connectTimeoutS;
  long totalTimeoutS;
};
std::mutex g_observedLock;
std::vector<ObservedRequest> g_observed;

void Observe(const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(g_observedLock);
  g_observed.push_back(
      {request.logTag, request.connectTimeoutS, request.totalTimeoutS});
}

// The other tests name the token request's time-outs themselves; here the
// exchange picks them: 10 s to connect and 12 s in all, on every attempt.
TEST_F(RequestPathTest, TokenExchangeBoundsEachAttemptByTenAndTwelveSeconds) {
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  // PostHttpRequest is given only the code, so the server's address has to come from this
  // configuration file.
  ASSERT_TRUE(WriteFileBytes(
      ExeDir() + "/config/local_config/skyquill_config.xml",
      "<config oauth_host=\"https://127.0.0.11\"/>"));
  // The host's utilities find the configuration beside their own copy of
  // the executable path.
  PrinterUtil::SetExecutablePathForTesting(ExeDir() + "/host");
  // Each answer cut off halfway is a failed transfer: three attempts.
  cloud_->InjectFault(Endpoint::kToken, Fault::Truncate(3));
  // Declared ahead of Begin, since the slot is given a bare pointer to it and it has to live until
  // End.
  std::unique_ptr<platform::ManualResetEvent> event =
      platform::ManualResetEvent::Create();
  ASSERT_TRUE(event);
  const uint64_t ticket =
      account::TheSignInSlot().Begin(account::kPrintCloudCredentials,
                                     event.get());
  transport::SetRequestObserverForTesting(&Observe);
  account::PostHttpRequest("unknown-code");
  transport::SetRequestObserverForTesting(nullptr);
  account::TheSignInSlot().End(ticket);
  PrinterUtil::SetExecutablePathForTesting("");

  EXPECT_EQ(cloud_->RequestsTo(Service::kOAuth, cloud::kTokenPath).size(), 3u);
  std::lock_guard<std::mutex> lock(g_observedLock);
  ASSERT_EQ(g_observed.size(), 3u);
  for (const ObservedRequest& r : g_observed) {
    EXPECT_EQ(r.logTag, "GetAccessTokenRequest::PerformPost");
    EXPECT_EQ(r.connectTimeoutS, 10);
    EXPECT_EQ(r.totalTimeoutS, 12);
  }
}

// The peer leaves the TLS handshake hanging, so a connect time-out that covered TCP alone would
// not fire. Divided by 100, the connect limits are 100 ms for the runner, 50 ms for the smart-home
// GET and 100 ms for the token request.
TEST_F(RequestPathTest, ConnectTimeOutCoversTheTlsHandshakeOnEveryPath) {
  SilentPeer peer("127.0.0.14");
  ASSERT_TRUE(peer.ok());
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  // 10 s become 100 ms; the runner's 2000 s total becomes 20 s, far beyond
  // the bound below, so only the connect time-out can end it in time.
  transport::SetTimeoutDivisorForTesting(100);
  const std::string origin = "https://127.0.0.14";
  struct Case {
    const char* name;
    std::function<int32_t(std::string&, std::string&)> run;
  };
  const Case cases[] = {
      {"runner",
       [&](std::string& b, std::string& h) {
         return HttpReqTool::PostRequest(origin + "/print/v1/files", "{}", {},
                                         b, h);
       }},
      {"smart-home",
       [&](std::string& b, std::string& h) {
         return BaseApiService::HttpsGetWithToken(origin + "/x", b, h, "t");
       }},
      {"token",
       [&](std::string& b, std::string& h) {
         return account::GetAccessTokenRequest().PerformPost(
             origin + "/oauth2/v3/token", "a=b", {}, b, h, 10, 12);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto begin = std::chrono::steady_clock::now();
    // Both time-outs give code 28, so the code alone does not tell which one fired; the elapsed
    // time does for the runner, whose total limit is 20 s.
    EXPECT_EQ(c.run(body_, header_), 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              std::chrono::seconds(10));
  }
  const std::vector<std::string> errors = ErrorRecords();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0],
            "request failed, curl code 28: Timeout was "
            "reached(HttpReqTool::PostRequest)");
  EXPECT_EQ(errors[1],
            "request failed, curl code 28: Timeout was "
            "reached(BaseApiService::HttpsGet)");
  EXPECT_EQ(errors[2],
            "request failed, curl code 28: Timeout was "
            "reached(GetAccessTokenRequest::PerformPost)");
}

}  // namespace
}  // namespace skyquill::test
