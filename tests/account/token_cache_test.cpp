// SPDX-License-Identifier: Apache-2.0
// The print-cloud token cache with the test clock, and sign-ins that overlap
// or arrive late: no caller ever gets a token of the other scope.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "account/token_cache.h"
#include "account_fixture.h"
#include "cloud_topology.h"
#include "papyra_util.h"
#include "secret_scan.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"

namespace skyquill::account {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using test::SameSecret;

constexpr int64_t kFetchTime = 1700000000;

class TokenCacheTest : public SignInFixture {
 protected:
  void SetUp() override { PapyraUtil::TimeUtils::SetNowForTesting(kFetchTime); }
  void TearDown() override {
    SignInFixture::TearDown();
    PapyraUtil::TimeUtils::ClearNowForTesting();
  }
  // EnsurePrintCloudToken at `now`.
  int32_t EnsureAt(int64_t now, std::string& token) {
    PapyraUtil::TimeUtils::SetNowForTesting(now);
    return EnsurePrintCloudToken(token);
  }
};

TEST_F(TokenCacheTest, RenewsOnlyAfter3420Seconds) {
  ASSERT_TRUE(StartAndBind());
  std::string first;
  ASSERT_EQ(EnsureAt(kFetchTime, first), kSuccess);
  EXPECT_EQ(ScopeOf(first), cloud::kPrintScope);
  EXPECT_EQ(CountCalls("SignIn "), 1u);

  std::string again;
  ASSERT_EQ(EnsureAt(kFetchTime + 3420, again), kSuccess);
  EXPECT_TRUE(SameSecret(again, first));
  EXPECT_EQ(CountCalls("SignIn "), 1u);

  std::string renewed;
  ASSERT_EQ(EnsureAt(kFetchTime + 3421, renewed), kSuccess);
  EXPECT_FALSE(renewed == first);
  EXPECT_EQ(ScopeOf(renewed), cloud::kPrintScope);
  EXPECT_EQ(CountCalls("SignIn "), 2u);

  // The fetch time is the renewal's: 3420 s from it still reuses.
  std::string later;
  ASSERT_EQ(EnsureAt(kFetchTime + 3421 + 3420, later), kSuccess);
  EXPECT_TRUE(SameSecret(later, renewed));
  EXPECT_EQ(CountCalls("SignIn "), 2u);
}

TEST_F(TokenCacheTest, ClockSetBackKeepsTheTokenUntilItPassesTheFetchTime) {
  ASSERT_TRUE(StartAndBind());
  std::string first;
  ASSERT_EQ(EnsureAt(kFetchTime, first), kSuccess);
  for (int64_t now : {kFetchTime - 100000, kFetchTime - 1, kFetchTime + 3420}) {
    std::string token;
    ASSERT_EQ(EnsureAt(now, token), kSuccess);
    EXPECT_TRUE(SameSecret(token, first)) << now - kFetchTime;
  }
  EXPECT_EQ(CountCalls("SignIn "), 1u);
  std::string renewed;
  ASSERT_EQ(EnsureAt(kFetchTime + 3421, renewed), kSuccess);
  EXPECT_EQ(CountCalls("SignIn "), 2u);
}

// The age is a 32-bit number: 2^32 seconds later it has wrapped.
TEST_F(TokenCacheTest, AgeIsTruncatedTo32Bits) {
  ASSERT_TRUE(StartAndBind());
  std::string first;
  ASSERT_EQ(EnsureAt(kFetchTime, first), kSuccess);
  std::string token;
  ASSERT_EQ(EnsureAt(kFetchTime + (int64_t{1} << 32) + 100, token), kSuccess);
  EXPECT_TRUE(SameSecret(token, first));
  EXPECT_EQ(CountCalls("SignIn "), 1u);
  // 2^31 seconds on is a negative age too.
  ASSERT_EQ(EnsureAt(kFetchTime + (int64_t{1} << 31), token), kSuccess);
  EXPECT_EQ(CountCalls("SignIn "), 1u);
  ASSERT_EQ(EnsureAt(kFetchTime + (int64_t{1} << 31) - 1, token), kSuccess);
  EXPECT_EQ(CountCalls("SignIn "), 2u);
}

TEST_F(TokenCacheTest, FailedRenewalIsRetriedByTheNextCall) {
  ASSERT_TRUE(StartAndBind());
  std::string first;
  ASSERT_EQ(EnsureAt(kFetchTime, first), kSuccess);
  cloud_->InjectFault(Endpoint::kToken,
                      Fault::Status(400, R"({"error":"invalid_grant"})", 3));
  std::string token = "caller's";
  EXPECT_EQ(EnsureAt(kFetchTime + 3421, token), kNoPrintCloudToken);
  EXPECT_EQ(token, "caller's");
  EXPECT_EQ(CountCalls("SignIn "), 2u);
  // The empty cache makes the very next call sign in again, clock unmoved.
  ASSERT_EQ(EnsureAt(kFetchTime + 3421, token), kSuccess);
  EXPECT_EQ(ScopeOf(token), cloud::kPrintScope);
  EXPECT_FALSE(token == first);
  EXPECT_EQ(CountCalls("SignIn "), 3u);
  std::string cached;
  ASSERT_EQ(EnsureAt(kFetchTime + 3421 + 3420, cached), kSuccess);
  EXPECT_TRUE(SameSecret(cached, token));
}

TEST_F(TokenCacheTest, TimedOutSignInIsNoToken) {
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    o.lumoAccount["delivery"] = "never";
  }));
  std::string token = "caller's";
  EXPECT_EQ(EnsurePrintCloudToken(token), kNoPrintCloudToken);
  EXPECT_EQ(token, "caller's");
}

TEST_F(TokenCacheTest, MissingScopeFailsBeforeAnySignIn) {
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    o.skyquillConfigXml = "<settings oauth_host=\"https://127.0.0.11\"/>";
  }));
  std::string token = "caller's";
  EXPECT_EQ(FetchPrintCloudToken(token), kPrintTransportFailed);  // 1022
  EXPECT_EQ(FetchDomoraToken(token), kPrintTransportFailed);
  token = "caller's";
  EXPECT_EQ(EnsurePrintCloudToken(token), kNoPrintCloudToken);
  EXPECT_EQ(token, "caller's");
  EXPECT_EQ(CountCalls("SignIn "), 0u);
}

// Sign-ins whose codes the test releases: a SignIn with a gate file holds
// its code until the test writes that file.
class OverlapTest : public SignInFixture {
 protected:
  void TearDown() override {
    // A held delivery must not outlive the test: released, each sign-in's
    // code is delivered before the fixture waits for the deliveries to end.
    for (int call = 0; call < 2; ++call) Release(call);
    if (installation_) {
      EXPECT_TRUE(WaitForCalls(
          "Deliver ", CountCalls("SignIn ") - CountCalls("AuthorizeFailed")));
    }
    SignInFixture::TearDown();
  }
  std::string Gate(int call) const {
    return gates_ / ("code-" + std::to_string(call));
  }
  void Release(int call) const {
    EXPECT_TRUE(test::WriteFileBytes(Gate(call), ""));
  }
  // Waits (generously) until the log holds the record `text`.
  bool WaitForLog(const std::string& text) const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (CountLog(text) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  test::TempDir gates_{"skyquill-gates"};
};

// Waits (generously) until thread `tid` of this process is set and asleep,
// as it is once it waits for a lock held elsewhere.
bool WaitUntilAsleep(const std::atomic<pid_t>& tid) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    if (tid != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)),
                       std::istreambuf_iterator<char>());
      // The state follows the parenthesised command name.
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() &&
          text[close + 2] == 'S') {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The first caller's code is held until the second caller waits for the
// cache, so the second can only take the token the first one fetched.
TEST_F(OverlapTest, TwoCallersWithAnEmptyCacheShareOneSignIn) {
  ASSERT_TRUE(StartAndBind([this](test::InstallationOptions& o) {
    o.lumoAccount["deliverOnFile"] = {Gate(0), Gate(1)};
  }));
  std::string tokens[2];
  int32_t results[2] = {-1, -1};
  std::thread first([&] { results[0] = EnsurePrintCloudToken(tokens[0]); });
  const bool held = WaitForCalls("Holding", 1);
  std::atomic<pid_t> secondThread{0};
  std::thread second([&] {
    secondThread = static_cast<pid_t>(::syscall(SYS_gettid));
    results[1] = EnsurePrintCloudToken(tokens[1]);
  });
  const bool waiting = held && WaitUntilAsleep(secondThread);
  Release(0);
  first.join();
  second.join();
  ASSERT_TRUE(held) << "the first sign-in's code was never held";
  ASSERT_TRUE(waiting) << "the second caller never waited";
  EXPECT_EQ(results[0], kSuccess);
  EXPECT_EQ(results[1], kSuccess);
  EXPECT_TRUE(SameSecret(tokens[0], tokens[1]));
  EXPECT_EQ(ScopeOf(tokens[0]), cloud::kPrintScope);
  EXPECT_EQ(CountCalls("SignIn "), 1u);
  EXPECT_EQ(TokenRequests(), 1u);
}

// A device lookup and a print-cloud renewal at the same time each get the
// token of their own scope.
TEST_F(OverlapTest, OverlappingSignInsGetTheirOwnScope) {
  ASSERT_TRUE(StartAndBind([](test::InstallationOptions& o) {
    o.lumoAccount["deliveryDelayMs"] = 150;
  }));
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    std::string print;
    std::string home;
    int32_t printResult = -1;
    int32_t homeResult = -1;
    auto together = [&ready] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
    };
    std::thread renewal([&] {
      together();
      printResult = FetchPrintCloudToken(print);
    });
    std::thread lookup([&] {
      together();
      homeResult = FetchDomoraToken(home);
    });
    renewal.join();
    lookup.join();
    ASSERT_EQ(printResult, kSuccess);
    ASSERT_EQ(homeResult, kSuccess);
    EXPECT_EQ(ScopeOf(print), cloud::kPrintScope);
    EXPECT_EQ(ScopeOf(home), cloud::kDomoraScope);
  }
  EXPECT_EQ(CountCalls("SignIn "), 2u * kRounds);
}

// The print sign-in times out while its exchange still runs; the exchange
// ends during the next sign-in (the device lookup's) and must not answer it.
TEST_F(OverlapTest, LateExchangeNeverAnswersTheNextSignIn) {
  ASSERT_TRUE(StartAndBind([this](test::InstallationOptions& o) {
    o.lumoAccount["deliverOnFile"] = {"", Gate(1)};
  }));
  // An answer later than the 4000 ms wait, counted from after SignIn.
  cloud_->InjectFault(Endpoint::kToken,
                      Fault::Delay(std::chrono::milliseconds(5000)));
  std::string print;
  EXPECT_EQ(FetchPrintCloudToken(print), kSignInTimedOut);
  // The lookup's own code only once the late exchange has ended inside its
  // wait.
  std::thread releaser([this] {
    if (WaitForLog("the sign-in of the code has ended(PostHttpRequest)")) {
      Release(1);
    }
  });
  std::string home;
  const int32_t homeResult = FetchDomoraToken(home);
  releaser.join();
  ASSERT_EQ(homeResult, kSuccess);
  EXPECT_EQ(ScopeOf(home), cloud::kDomoraScope);
  ASSERT_TRUE(WaitForCalls("Delivered 1", 2));
  // The late exchange did get a print token, and dropped it.
  size_t printIssued = 0;
  for (const cloud::IssuedToken& issued : cloud_->IssuedTokens()) {
    if (issued.scope == cloud::kPrintScope) ++printIssued;
  }
  EXPECT_EQ(printIssued, 1u);
  EXPECT_EQ(CountLog("the sign-in of the code has ended(PostHttpRequest)", 3),
            1u);
}

// A code that arrives after its sign-in gave up is not exchanged at all.
TEST_F(OverlapTest, LateCodeIsNotExchanged) {
  ASSERT_TRUE(StartAndBind([this](test::InstallationOptions& o) {
    o.lumoAccount["deliverOnFile"] = {Gate(0), ""};
  }));
  std::string print;
  EXPECT_EQ(FetchPrintCloudToken(print), kSignInTimedOut);
  Release(0);
  ASSERT_TRUE(WaitForCalls("Delivered 1", 1));
  EXPECT_EQ(TokenRequests(), 0u);
  EXPECT_EQ(
      CountLog("no sign-in waits for the code, not exchanged(PostHttpRequest)",
               3),
      1u);
  std::string home;
  ASSERT_EQ(FetchDomoraToken(home), kSuccess);
  EXPECT_EQ(ScopeOf(home), cloud::kDomoraScope);
}

// A late print code that lands inside the device lookup's sign-in is
// exchanged with that sign-in's own credentials, which the endpoint refuses:
// the lookup gets an empty token, never a print token.
TEST_F(OverlapTest, LateCodeInsideTheNextSignInYieldsNoForeignToken) {
  ASSERT_TRUE(StartAndBind([this](test::InstallationOptions& o) {
    o.lumoAccount["deliverOnFile"] = {Gate(0), Gate(1)};
  }));
  std::string print;
  EXPECT_EQ(FetchPrintCloudToken(print), kSignInTimedOut);
  // The print code once the lookup's SignIn has been called.
  std::thread releaser([this] {
    if (WaitForCalls("SignIn ", 2)) Release(0);
  });
  std::string home = "stale";
  const int32_t homeResult = FetchDomoraToken(home);
  releaser.join();
  EXPECT_EQ(homeResult, kSuccess);
  EXPECT_EQ(home, "");
  EXPECT_EQ(TokenRequests(), 3u);
  EXPECT_EQ(CountLog("curl res is: 400(PostHttpRequest)", 3), 3u);
  // The lookup's own code, now late, is not exchanged.
  Release(1);
  ASSERT_TRUE(WaitForCalls("Delivered 1", 2));
  EXPECT_EQ(TokenRequests(), 3u);
  EXPECT_EQ(
      CountLog("no sign-in waits for the code, not exchanged(PostHttpRequest)",
               3),
      1u);
}

}  // namespace
}  // namespace skyquill::account
