// The token request's cookie file: saved by one exchange in an installation
// whose user folder has no "log" folder yet, sent back by the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "account/token_cache.h"
#include "account_fixture.h"
#include "cloud_topology.h"
#include "skyquill/skyquill.h"

namespace skyquill::account {
namespace {

using cloud::Service;

class CookieFileTest : public SignInFixture {};

TEST_F(CookieFileTest, SecondExchangeCarriesTheCookieOfTheFirst) {
  ASSERT_TRUE(StartAndBind());
  const std::filesystem::path logFolder =
      std::filesystem::path(installation_->UserAppData()) / "log";
  // As the installation tool lays it out: no "log" folder for the cookies.
  std::filesystem::remove_all(logFolder);

  std::string first;
  ASSERT_EQ(FetchDomoraToken(first), kSuccess);
  std::string second;
  ASSERT_EQ(FetchDomoraToken(second), kSuccess);

  const auto requests = cloud_->RequestsTo(Service::kOAuth, cloud::kTokenPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  // The cloud sets "sq_session=<random text>" with every token.
  const std::string cookie = requests[1].Header("Cookie");
  EXPECT_EQ(cookie.rfind("sq_session=", 0), 0u);
  EXPECT_GT(cookie.size(), 11u);
  EXPECT_TRUE(std::filesystem::is_regular_file(logFolder / "cookie_cur.txt"));
}

}  // namespace
}  // namespace skyquill::account
