// InitLumoModule and UninitLumoModule against the account service stand-in:
// the retry of Init, the required entry points, rebinding and release.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "account/account_binding.h"
#include "account/token_cache.h"
#include "account_fixture.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"

namespace skyquill::account {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct InitCase {
  const char* name;
  std::vector<int> initResults;
  std::vector<int> uninitResults;
  bool bound;
  size_t inits;
  size_t uninits;
  std::vector<std::string> errors;  // results in the level-4 lines
  milliseconds leastSleep;
};

void PrintTo(const InitCase& c, std::ostream* out) { *out << c.name; }

class InitRetryTest : public AccountFixture,
                      public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitRetryTest, RetriesInitAsTheServiceAsks) {
  const InitCase& c = GetParam();
  ASSERT_TRUE(Install([&](test::InstallationOptions& o) {
    o.lumoAccount["initResults"] = c.initResults;
    o.lumoAccount["uninitResults"] = c.uninitResults;
  }));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(InitLumoModule(), c.bound);
  EXPECT_GE(Clock::now() - start, c.leastSleep);

  EXPECT_EQ(CountCalls("Init "), c.inits);
  EXPECT_EQ(CountCalls("Uninit "), c.uninits);
  EXPECT_EQ(CountCalls("RegisterNotifyFunction"), c.bound ? 1u : 0u);
  std::vector<std::string> expected;
  for (const std::string& result : c.errors) {
    expected.push_back("lumo init failed, result is : " + result +
                       "(InitLumoModule)");
  }
  EXPECT_EQ(ErrorRecords(), expected);
  EXPECT_EQ(CountLog("Enter InitLumoModule.(InitLumoModule)", 3), 1u);
  EXPECT_EQ(Binding().signInEvent != nullptr, c.bound);
  UninitLumoModule();
}

const std::vector<std::string> kFiveNines = {"9", "9", "9", "9", "9"};

INSTANTIATE_TEST_SUITE_P(
    Binding, InitRetryTest,
    ::testing::Values(
        InitCase{"NineEveryTime",
                 {9},
                 {0},
                 false,
                 5,
                 4,
                 kFiveNines,
                 milliseconds(1900)},
        InitCase{
            "NineThenZero", {9, 0}, {0}, true, 2, 1, {}, milliseconds(450)},
        InitCase{"NineTwiceThenZero",
                 {9, 9, 0},
                 {0},
                 true,
                 3,
                 2,
                 {"9"},
                 milliseconds(900)},
        InitCase{"ZeroOnTheLastRetry",
                 {9, 9, 9, 9, 0},
                 {0},
                 true,
                 5,
                 4,
                 {"9", "9", "9"},
                 milliseconds(1900)},
        InitCase{"OtherFailureInARetryRetriesToo",
                 {9, 5, 0},
                 {0},
                 true,
                 3,
                 2,
                 {"5"},
                 milliseconds(900)},
        InitCase{"UninitFailingEndsTheRetry",
                 {9},
                 {1},
                 false,
                 1,
                 1,
                 {"9"},
                 milliseconds(0)},
        InitCase{"OtherResultIsNotRetried",
                 {3},
                 {0},
                 false,
                 1,
                 0,
                 {"3"},
                 milliseconds(0)},
        InitCase{"ZeroAtOnce", {0}, {0}, true, 1, 0, {}, milliseconds(0)}),
    [](const ::testing::TestParamInfo<InitCase>& info) {
      return std::string(info.param.name);
    });

class BindingTest : public AccountFixture {};

TEST_F(BindingTest, BaseLibraryWithoutCheckBaseSdkVersionIsRefused) {
  ASSERT_TRUE(Install());
  // Removed first: the installed file is a hard link into the build.
  ASSERT_TRUE(installation_->RemoveFile("liblumocore_base.so"));
  ASSERT_TRUE(installation_->WriteFile(
      "liblumocore_base.so",
      test::ReadFileBytes(installation_->Options().binDir +
                          "/liblumocore_base_nocheck.so")));
  EXPECT_FALSE(InitLumoModule());
  EXPECT_EQ(CountCalls("Init "), 0u);
  EXPECT_TRUE(ErrorRecords().empty());
  EXPECT_EQ(Binding().signInEvent, nullptr);
}

// One installation per test process: the stand-in, once loaded, stays.
class MissingLibraryTest : public AccountFixture,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingLibraryTest, IsRefusedSilently) {
  ASSERT_TRUE(Install(
      [&](test::InstallationOptions& o) { o.omit.insert(GetParam()); }));
  EXPECT_FALSE(InitLumoModule());
  EXPECT_EQ(CountCalls("Init "), 0u);
  EXPECT_TRUE(ErrorRecords().empty());
  EXPECT_EQ(CountLog("Enter InitLumoModule.(InitLumoModule)", 3), 1u);
  UninitLumoModule();
}

INSTANTIATE_TEST_SUITE_P(Binding, MissingLibraryTest,
                         ::testing::Values("libVIRorudovEvu.so",
                                           "liblumocore_base.so"));

TEST_F(BindingTest, UninitWithoutInitAndTwiceDoesNothing) {
  ASSERT_TRUE(Install());
  UninitLumoModule();
  UninitLumoModule();
  ASSERT_TRUE(InitLumoModule());
  UninitLumoModule();
  UninitLumoModule();
  EXPECT_EQ(Binding().isAccountLoggedIn, nullptr);
  EXPECT_EQ(Binding().accountLibrary, nullptr);
  EXPECT_EQ(Binding().signInEvent, nullptr);
  std::string token = "untouched";
  EXPECT_EQ(FetchDomoraToken(token), kAccountNotBound);
  EXPECT_EQ(CountCalls("Uninit "), 0u);  // the service's Uninit is not ours
}

TEST_F(BindingTest, SecondInitRebindsInsteadOfStacking) {
  ASSERT_TRUE(Install());
  ASSERT_TRUE(InitLumoModule());
  ASSERT_TRUE(InitLumoModule());
  EXPECT_EQ(CountCalls("Init "), 2u);
  EXPECT_EQ(CountCalls("RegisterNotifyFunction"), 2u);
  EXPECT_NE(Binding().signInEvent, nullptr);
  EXPECT_NE(Binding().isAccountLoggedIn, nullptr);
  UninitLumoModule();
}

}  // namespace
}  // namespace skyquill::account
