// SPDX-License-Identifier: Apache-2.0
// The time-outs of the requests that carry their own, under Schannel,
// against a service that takes the TCP connection and never answers its
// TLS handshake. The test time-out divisor makes 5 s into 500 ms.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "account/get_access_token_request.h"
#include "transport/base_api_service.h"
#include "transport/http_request.h"

namespace skyquill {
namespace {

constexpr long kDivisor = 10;

// Accepts connections on a loopback port and keeps them open, silent.
class SilentService {
 public:
  SilentService() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address),
             sizeof(address)) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        // Held open, never answered; the slot's earlier client is done.
        SOCKET& slot = clients_[accepted_++ % 8];
        if (slot != INVALID_SOCKET) closesocket(slot);
        slot = client;
      }
    });
  }
  ~SilentService() {
    closesocket(listener_);
    if (thread_.joinable()) thread_.join();
    for (SOCKET client : clients_) {
      if (client != INVALID_SOCKET) closesocket(client);
    }
    WSACleanup();
  }
  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  SOCKET clients_[8] = {INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET,
                        INVALID_SOCKET, INVALID_SOCKET, INVALID_SOCKET,
                        INVALID_SOCKET, INVALID_SOCKET};
  std::thread thread_;
};

TEST(TimeoutsWin32, SilentServiceEndsEachRequestAtItsOwnBound) {
  SilentService service;
  ASSERT_NE(service.port(), 0);
  const std::string origin =
      "https://127.0.0.1:" + std::to_string(service.port());
  struct Case {
    const char* name;
    long boundS;  // the bound that ends a handshake never answered
    std::function<int32_t(std::string&, std::string&)> run;
  };
  const Case cases[] = {
      {"device list", 5,
       [&](std::string& body, std::string& header) {
         return transport::BaseApiService::HttpsGetWithToken(
             origin + "/smart-life/v3/devices", body, header, "token");
       }},
      {"token request", 10,
       [&](std::string& body, std::string& header) {
         return account::GetAccessTokenRequest().PerformPost(
             origin + "/oauth2/v3/token", "grant_type=authorization_code", {},
             body, header, 10, 12);
       }},
  };
  transport::SetTimeoutDivisorForTesting(kDivisor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int acceptedBefore = service.accepted();
    std::string body, header;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(body, header), 28);  // CURLE_OPERATION_TIMEDOUT
    const auto took = std::chrono::steady_clock::now() - begin;
    const auto scaled = std::chrono::milliseconds(c.boundS * 1000 / kDivisor);
    // Not before the bound, and well before the bound's real length: only
    // the divided bound ended it, not a longer one or a refusal.
    EXPECT_GE(took, scaled - std::chrono::milliseconds(50));
    EXPECT_LT(took, std::chrono::seconds(c.boundS));
    EXPECT_GT(service.accepted(), acceptedBefore) << "never reached";
    EXPECT_TRUE(body.empty());
  }
  transport::SetTimeoutDivisorForTesting(1);
}

}  // namespace
}  // namespace skyquill
