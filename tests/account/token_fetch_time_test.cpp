// SPDX-License-Identifier: Apache-2.0
// The print-cloud token's age counts from the end of its fetch: the clock
// moves on while the sign-in runs, and the cache keeps the time read after.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "account/token_cache.h"
#include "account_fixture.h"
#include "papyra_util.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"

namespace skyquill::account {
namespace {

constexpr int64_t kBeforeFetch = 1'000'000;
constexpr int64_t kAfterFetch = kBeforeFetch + 1000;

class TokenFetchTimeTest : public SignInFixture {
 protected:
  test::TempDir gateDir_{"fetch-time"};
};

TEST_F(TokenFetchTimeTest, AgeCountsFromTheEndOfTheFetch) {
  // The first code is held until the test has moved the clock.
  const std::string gate = gateDir_.Path() + "/deliver-first-code";
  ASSERT_TRUE(StartAndBind([&](test::InstallationOptions& o) {
    o.lumoAccount["deliverOnFile"] = {gate, ""};
  }));
  PapyraUtil::TimeUtils::SetNowForTesting(kBeforeFetch);
  int32_t first = -1;
  std::thread fetch([&] {
    std::string token;
    first = EnsurePrintCloudToken(token);
  });
  ASSERT_TRUE(WaitForCalls("SignIn ", 1));
  PapyraUtil::TimeUtils::SetNowForTesting(kAfterFetch);
  std::ofstream(gate) << "go";
  fetch.join();
  ASSERT_EQ(first, kSuccess);

  std::string token;
  PapyraUtil::TimeUtils::SetNowForTesting(kAfterFetch + 3420);
  EXPECT_EQ(EnsurePrintCloudToken(token), kSuccess);
  EXPECT_EQ(CountCalls("SignIn "), 1u) << "renewed before its 3420 s";
  PapyraUtil::TimeUtils::SetNowForTesting(kAfterFetch + 3421);
  EXPECT_EQ(EnsurePrintCloudToken(token), kSuccess);
  EXPECT_EQ(CountCalls("SignIn "), 2u);
  PapyraUtil::TimeUtils::ClearNowForTesting();
}

}  // namespace
}  // namespace skyquill::account
