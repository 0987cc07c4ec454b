// SPDX-License-Identifier: Apache-2.0
// The TLS 1.2 floor of every request path, under a system OpenSSL
// configuration that would otherwise let TLS 1.1 through.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "account/get_access_token_request.h"
#include "temp_dir.h"
#include "transport/base_api_service.h"
#include "transport/http_req_tool.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::Service;

// Before main, so before OpenSSL first reads its configuration; client and
// local cloud in this process both run under it.
const bool kPermissiveConfig =
    setenv("OPENSSL_CONF", SKYQUILL_PERMISSIVE_OPENSSL_CONF, 1) == 0;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A plain libcurl GET without a floor: what the capped server accepts.
CURLcode GetWithoutFloor(const std::string& url, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return rc;
}

struct Path {
  const char* name;
  Service service;
  const char* url;
};

class TlsFloorTest : public TransportTest,
                     public ::testing::WithParamInterface<Path> {};

TEST_P(TlsFloorTest, ServerCappedBelowTls12IsRefused) {
  const Path& p = GetParam();
  ASSERT_TRUE(kPermissiveConfig);
  ASSERT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                             ReadFileBytes(cloud_.Pki().caCert)));
  cloud_->SetTlsBelow12(p.service, true);
  const std::string ca = p.service == Service::kSmartHome
                             ? cloud_.Pki().smartHomeRoot
                             : cloud_.Pki().caCert;
  // Without a floor the handshake succeeds: the floor below is what refuses.
  ASSERT_EQ(GetWithoutFloor(p.url, ca), CURLE_OK);
  const size_t reached = cloud_->Requests(p.service).size();

  std::string body, header;
  int32_t result = 0;
  switch (p.service) {
    case Service::kPrint:
      result =
          transport::HttpReqTool::PostRequest(p.url, "{}", {}, body, header);
      break;
    case Service::kSmartHome:
      result = transport::BaseApiService::HttpsGetWithToken(p.url, body,
                                                            header, "t");
      break;
    case Service::kOAuth:
      result = account::GetAccessTokenRequest().PerformPost(
          p.url, "a=b", {}, body, header, 10, 12);
      break;
  }
  EXPECT_EQ(result, CURLE_SSL_CONNECT_ERROR);
  EXPECT_EQ(cloud_->Requests(p.service).size(), reached);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TlsFloorTest,
    ::testing::Values(
        Path{"Runner", Service::kPrint, "https://127.0.0.13/print/v1/files"},
        Path{"SmartHome", Service::kSmartHome,
             "https://127.0.0.12/smart-life/v3/devices"},
        Path{"Token", Service::kOAuth, "https://127.0.0.11/oauth2/v3/token"}),
    [](const ::testing::TestParamInfo<Path>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill::test
