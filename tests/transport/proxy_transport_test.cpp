// SPDX-License-Identifier: Apache-2.0
// Which requests go through the system proxy: the print runner does, over a
// real HTTP proxy (tinyproxy) or a SOCKS 4 one; the smart-home GET never.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/proxy_settings_source.h"
#include "skyquill/skyquill.h"
#include "socks4_relay.h"
#include "tiny_proxy_process.h"
#include "transport/base_api_service.h"
#include "transport/http_req_tool.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::Service;
using transport::BaseApiService;
using transport::HttpReqTool;

class ProxyTransportTest : public TransportTest {};

TEST_F(ProxyTransportTest, HttpProxyCarriesTheRunnerButNeverTheSmartHomeGet) {
  TinyProxyProcess proxy(cloud_.Dir());
  std::string error;
  ASSERT_TRUE(proxy.Start(&error)) << error;
  // What libproxy reads on first use of the discovery.
  environment_.Set("https_proxy", proxy.Url());

  std::string body, header;
  EXPECT_EQ(BaseApiService::HttpsGetWithToken(kDevicesUrl, body, header,
                                              cloud_.SmartHomeToken()),
            0);
  body.clear();
  header.clear();
  EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "{}", {}, body, header), 0);
  EXPECT_TRUE(
      proxy.WaitForConnects("127.0.0.13:443", 1, std::chrono::seconds(10)));

  EXPECT_EQ(IEProxyHelper::GetInstance()->GetProxyAddress(),
            "127.0.0.1:" + std::to_string(proxy.Port()));
  EXPECT_EQ(proxy.ConnectsTo("127.0.0.13:443"), 1);
  EXPECT_EQ(proxy.ConnectsTo("127.0.0.12:443"), 0);
  EXPECT_EQ(cloud_->Requests(Service::kSmartHome).size(), 1u);
  EXPECT_EQ(cloud_->Requests(Service::kPrint).size(), 1u);
}

// Manual settings whose only usable entry is "socks=".
class ManualSocksSource : public platform::ProxySettingsSource {
 public:
  explicit ManualSocksSource(int port)
      : proxy_(L"https=127.0.0.1:1;socks=127.0.0.1:" + std::to_wstring(port)) {}
  bool GetCurrentUserConfig(platform::CurrentUserProxyConfig& config) override {
    config = platform::CurrentUserProxyConfig();
    config.hasProxy = true;
    config.proxy = proxy_;
    return true;
  }
  bool GetProxyForUrl(const std::wstring&, const platform::AutoProxyOptions&,
                      platform::ProxyInfo&) override {
    return false;
  }
  bool GetUserName(std::wstring& name) override {
    name = L"alice";
    return true;
  }
  bool GetLogonDomain(std::wstring&) override { return false; }
  bool RunAsConsoleUser(const std::function<void()>&) override { return false; }

 private:
  std::wstring proxy_;
};

TEST_F(ProxyTransportTest, SocksEntryIsUsedAsASocksProxy) {
  // The same from Windows-style manual settings and from libproxy.
  for (const bool fromManualList : {true, false}) {
    SCOPED_TRACE(fromManualList ? "manual list" : "libproxy");
    auto relay = std::make_unique<Socks4Relay>();
    ASSERT_TRUE(relay->Start());
    ManualSocksSource manual(relay->Port());
    const std::string socks =
        "socks4://127.0.0.1:" + std::to_string(relay->Port());
    if (fromManualList) {
      platform::SetProxySettingsSourceForTesting(&manual);
    } else {
      environment_.Set("https_proxy", socks);
    }
    cloud_->ClearRequests();
    std::string body, header;
    EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "{}", {}, body, header), 0);
    EXPECT_EQ(IEProxyHelper::GetInstance()->GetProxyAddress(), socks);
    EXPECT_EQ(relay->Targets(), std::vector<std::string>{"127.0.0.13:443"});
    EXPECT_EQ(cloud_->Requests(Service::kPrint).size(), 1u);
    platform::SetProxySettingsSourceForTesting(nullptr);
    // The request's connection is kept alive through the relay; the relay
    // ends it rather than waiting out its 10 s idle poll.
    const auto begin = std::chrono::steady_clock::now();
    relay.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              std::chrono::seconds(5));
  }
}

}  // namespace
}  // namespace skyquill::test
