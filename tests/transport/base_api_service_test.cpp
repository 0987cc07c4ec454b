// SPDX-License-Identifier: Apache-2.0
// The smart-home GET against the local smart-home service: statuses,
// TLS floor, redirects, time-out and the installation's root certificate.
#include "transport/base_api_service.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "header_lines.h"
#include "secret_scan.h"
#include "temp_dir.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::CertChoice;
using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;
using transport::BaseApiService;

// Runs the smart-home GET against the local cloud and checks the returned code, often together
// with what the service recorded. The call gives 0 for status 200, the status itself for a 401 and
// a libcurl code when the transfer fails. A test first arranges the service through cloud_ (fault,
// certificate or TLS cap), then calls Get, then reads the recorded requests to see whether one got
// through. body_ and header_ hold the latest answer only.
class SmartHomeGetTest : public TransportTest {
 protected:
  // Both texts are emptied first, so what a test finds in them comes from this call and not from
  // an earlier Get in the same test.
  int Get(const std::string& url, const std::string& token) {
    body_.clear();
    header_.clear();
    return BaseApiService::HttpsGetWithToken(url, body_, header_, token);
  }
  std::vector<cloud::RecordedRequest> DeviceRequests() {
    return cloud_->RequestsTo(Service::kSmartHome, "/smart-life/v3/devices");
  }
  std::string body_, header_;
};

TEST_F(SmartHomeGetTest, OnlyStatus200IsSuccessAndBothTextsAreFilled) {
  const std::string token = cloud_.SmartHomeToken();
  EXPECT_EQ(Get(kDevicesUrl, token), 0);
  EXPECT_NE(body_.find(cloud_.Device(0).devId), std::string::npos);
  EXPECT_EQ(header_.rfind("HTTP/1.1 200", 0), 0u);

  auto requests = DeviceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // No blank after either colon, unlike the print service's lines.
  EXPECT_TRUE(HeaderLinesAre(requests[0],
                             {"Content-Type:application/json;Charset=UTF-8",
                              "Authorization:Bearer " + token}));

  // A print-cloud token is refused by the smart-home service.
  EXPECT_EQ(Get(kDevicesUrl, cloud_.PrintToken()), 401);
  // A refused request still fills both texts, so a caller can read the service's error answer
  // beside the returned 401.
  EXPECT_FALSE(body_.empty());
  EXPECT_EQ(header_.rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_TRUE(
      ContainsNoSecret(ReadFileBytes(LogPath()), cloud_.Secrets(), "log file"));
}

// The line goes out even without a token, with its trailing blank after Bearer, and the service's
// 401 comes back as the result.
TEST_F(SmartHomeGetTest, EmptyTokenStillSendsTheAuthorizationLine) {
  EXPECT_EQ(Get(kDevicesUrl, ""), 401);
  const auto requests = DeviceRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(HeaderLinesAre(requests[0],
                             {"Content-Type:application/json;Charset=UTF-8",
                              "Authorization:Bearer "}));
}

TEST_F(SmartHomeGetTest, ServerCappedBelowTls12IsRefused) {
  cloud_->SetTlsBelow12(Service::kSmartHome, true);
  EXPECT_EQ(Get(kDevicesUrl, cloud_.SmartHomeToken()), CURLE_SSL_CONNECT_ERROR);
  EXPECT_TRUE(DeviceRequests().empty());
}

struct RedirectCase {
  const char* name;
  const char* location;
  int count;
  int expected;
  size_t requests;
};

void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class SmartHomeRedirectTest
    : public SmartHomeGetTest,
      public ::testing::WithParamInterface<RedirectCase> {};

// With count 1 the first answer redirects, the second request is answered normally, and the result
// is 0 after two requests. With count 2 the second answer redirects as well; no third request goes
// out, hence two requests and an error.
TEST_P(SmartHomeRedirectTest, FollowsAtMostOneHttpsRedirect) {
  const RedirectCase& c = GetParam();
  cloud_->InjectFault(Endpoint::kDevices, Fault::Redirect(c.location, c.count));
  const std::string token = cloud_.SmartHomeToken();
  EXPECT_EQ(Get(kDevicesUrl, token), c.expected);
  const auto requests = DeviceRequests();
  EXPECT_EQ(requests.size(), c.requests);
  // SecondFails records two requests as well, so the expected code is part of the condition: just
  // the redirect that ends in success has its lines compared.
  if (c.expected == 0 && requests.size() == 2) {
    EXPECT_TRUE(HeaderLinesAre(requests[1],
                               {std::string("Referer: ") + kDevicesUrl,
                                "Content-Type:application/json;Charset=UTF-8",
                                "Authorization:Bearer " + token}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, SmartHomeRedirectTest,
    ::testing::Values(
        RedirectCase{"OneIsFollowed", kDevicesUrl, 1, 0, 2},
        RedirectCase{"SecondFails", kDevicesUrl, 2, CURLE_TOO_MANY_REDIRECTS,
                     2},
        // The bearer token must not follow a redirect into plain HTTP.
        RedirectCase{"ToPlainHttpIsRefused",
                     "http://127.0.0.12/smart-life/v3/devices", 1,
                     CURLE_UNSUPPORTED_PROTOCOL, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmartHomeGetTest, ServerSlowerThanFiveSecondsTimesOut) {
  cloud_->InjectFault(Endpoint::kDevices,
                      Fault::Delay(std::chrono::milliseconds(7000)));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(kDevicesUrl, cloud_.SmartHomeToken()),
            CURLE_OPERATION_TIMEDOUT);
  // Shows that the call really waited and did not fail at once; the bound lies half a second under
  // the nominal five to leave some tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(4500));
}

TEST_F(SmartHomeGetTest, TrustsOnlyTheInstallationsSmartHomeRoot) {
  struct Case {
    const char* name;
    CertChoice cert;
    std::string rootFile;  // empty: no root certificate file at all
    int expected;
  };
  const std::string smartHomeRoot = ReadFileBytes(cloud_.Pki().smartHomeRoot);
  const Case cases[] = {
      {"ServerIssuedByWrongRoot", CertChoice::kUntrusted, smartHomeRoot,
       CURLE_PEER_FAILED_VERIFICATION},
      {"ServerForAnotherAddress", CertChoice::kWrongName, smartHomeRoot,
       CURLE_PEER_FAILED_VERIFICATION},
      {"RootFileIsTheWrongRoot", CertChoice::kNormal,
       ReadFileBytes(cloud_.Pki().wrongRoot), CURLE_PEER_FAILED_VERIFICATION},
      // The print CA is in libcurl's default store here; it must not count.
      {"RootFileIsThePrintCa", CertChoice::kNormal,
       ReadFileBytes(cloud_.Pki().caCert), CURLE_PEER_FAILED_VERIFICATION},
      {"RootFileMissing", CertChoice::kNormal, "", CURLE_SSL_CACERT_BADFILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_->SetCertificate(Service::kSmartHome, c.cert);
    // The previous round's file goes first, so RootFileMissing runs without one; removing a path
    // that does not exist is no error.
    std::filesystem::remove(SmartHomeRootPath());
    if (!c.rootFile.empty()) WriteFileBytes(SmartHomeRootPath(), c.rootFile);
    EXPECT_EQ(Get(kDevicesUrl, cloud_.SmartHomeToken()), c.expected);
  }
  // Checked once for all five cases: each fails before a request is sent, the missing root file
  // included, so the token never went out.
  EXPECT_TRUE(DeviceRequests().empty());
}

TEST_F(SmartHomeGetTest, PlainHttpUrlIsRefused) {
  EXPECT_EQ(
      Get("http://127.0.0.12/smart-life/v3/devices", cloud_.SmartHomeToken()),
      CURLE_UNSUPPORTED_PROTOCOL);
  // No service or path filter here, so a request recorded anywhere in the local cloud would show.
  EXPECT_TRUE(cloud_->Requests().empty());
}

}  // namespace
}  // namespace skyquill::test
