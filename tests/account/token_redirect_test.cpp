// SPDX-License-Identifier: Apache-2.0
// The token request carries the code and the client secret: whatever the
// redirect status, it follows a redirect within its own origin only. A
// target on another host, or on the same host behind another port, ends the
// transfer before any connection is made there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "account/get_access_token_request.h"
#include "account_fixture.h"
#include "cloud_topology.h"

namespace skyquill::account {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// A listening socket that only counts who connects: the kernel completes a
// loopback connection into the backlog before the caller's connect returns.
class ConnectionCatcher {
 public:
  ConnectionCatcher(const char* address, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ok_ = fd_ >= 0 &&
          ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
          ::listen(fd_, 8) == 0;
  }
  ~ConnectionCatcher() {
    if (fd_ >= 0) ::close(fd_);
  }
  ConnectionCatcher(const ConnectionCatcher&) = delete;
  ConnectionCatcher& operator=(const ConnectionCatcher&) = delete;

  bool ok() const { return ok_; }
  bool Connected() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

enum class Target { kOtherHost, kOtherPort, kSameOrigin };

struct RedirectCase {
  int status;
  Target target;
};

std::string Name(const RedirectCase& c) {
  const char* where = c.target == Target::kOtherHost   ? "ToAnotherHost"
                      : c.target == Target::kOtherPort ? "ToAnotherPort"
                                                       : "WithinTheOrigin";
  return "Status" + std::to_string(c.status) + where;
}

void PrintTo(const RedirectCase& c, std::ostream* out) { *out << Name(c); }

class TokenRedirectTest : public AccountFixture,
                          public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(TokenRedirectTest, LeavesItsOriginNeverAndStaysWithinIt) {
  const RedirectCase& c = GetParam();
  ASSERT_TRUE(cloud_.Start());
  ASSERT_TRUE(Install());
  // Nothing of the cloud listens on either: what arrives there is ours.
  ConnectionCatcher otherHost("127.0.0.21", 443);
  ConnectionCatcher otherPort("127.0.0.11", 8443);
  ASSERT_TRUE(otherHost.ok());
  ASSERT_TRUE(otherPort.ok());
  const std::string location = c.target == Target::kOtherHost
                                   ? "https://127.0.0.21/oauth2/v3/token"
                               : c.target == Target::kOtherPort
                                   ? "https://127.0.0.11:8443/oauth2/v3/token"
                                   : "/oauth2/v3/token?client_id=2";
  cloud_->InjectFault(Endpoint::kToken, Fault::Redirect(location, 1, c.status));

  std::string body;
  std::string header;
  const int32_t result = GetAccessTokenRequest().PerformPost(
      "https://127.0.0.11/oauth2/v3/token?client_id=1", "secret=s", {}, body,
      header, 10, 12);

  EXPECT_FALSE(otherHost.Connected());
  EXPECT_FALSE(otherPort.Connected());
  const auto requests = cloud_->Requests();
  if (c.target == Target::kSameOrigin) {
    // Followed: the endpoint itself then refuses the made-up request.
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 23);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].service, Service::kOAuth);
    EXPECT_EQ(requests[1].target, "/oauth2/v3/token?client_id=2");
    EXPECT_TRUE(ErrorRecords().empty());
    return;
  }
  EXPECT_EQ(result, 23);  // CURLE_WRITE_ERROR: stopped in the header callback
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].service, Service::kOAuth);
  EXPECT_EQ(ErrorRecords(),
            std::vector<std::string>{
                "redirect to another origin refused, curl code 23: Failed "
                "writing received data to disk/application"
                "(GetAccessTokenRequest::PerformPost)"});
}

std::vector<RedirectCase> AllCases() {
  std::vector<RedirectCase> cases;
  for (int status : {301, 302, 303, 307, 308}) {
    for (Target target :
         {Target::kOtherHost, Target::kOtherPort, Target::kSameOrigin}) {
      cases.push_back({status, target});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    SignIn, TokenRedirectTest, ::testing::ValuesIn(AllCases()),
    [](const ::testing::TestParamInfo<RedirectCase>& info) {
      return Name(info.param);
    });

}  // namespace
}  // namespace skyquill::account
