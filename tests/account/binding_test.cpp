// SPDX-License-Identifier: Apache-2.0
// InitLumoModule and UninitLumoModule against the account service stand-in:
// the retry of Init, the required entry points, rebinding and release,
// overlapping calls, and the print lock around a start in its sign-in.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/account_binding.h"
#include "account/token_cache.h"
#include "account_fixture.h"
#include "platform/exe_path.h"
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
  int pauses;                       // of 500 ms each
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
  const Clock::duration took = Clock::now() - start;
  EXPECT_GE(took, c.pauses * milliseconds(500) - milliseconds(50));
  // One pause more than asked for would reach this.
  EXPECT_LT(took, c.pauses * milliseconds(500) + milliseconds(450));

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
  EXPECT_EQ(CurrentBinding() != nullptr, c.bound);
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
                 4},
        InitCase{
            "NineThenZero", {9, 0}, {0}, true, 2, 1, {}, 1},
        InitCase{"NineTwiceThenZero",
                 {9, 9, 0},
                 {0},
                 true,
                 3,
                 2,
                 {"9"},
                 2},
        InitCase{"ZeroOnTheLastRetry",
                 {9, 9, 9, 9, 0},
                 {0},
                 true,
                 5,
                 4,
                 {"9", "9", "9"},
                 4},
        InitCase{"OtherFailureInARetryRetriesToo",
                 {9, 5, 0},
                 {0},
                 true,
                 3,
                 2,
                 {"5"},
                 2},
        InitCase{"UninitFailingEndsTheRetry",
                 {9},
                 {1},
                 false,
                 1,
                 1,
                 {"9"},
                 0},
        InitCase{"OtherResultIsNotRetried",
                 {3},
                 {0},
                 false,
                 1,
                 0,
                 {"3"},
                 0},
        InitCase{"ZeroAtOnce", {0}, {0}, true, 1, 0, {}, 0}),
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
  EXPECT_EQ(CurrentBinding(), nullptr);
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
  EXPECT_EQ(CurrentBinding(), nullptr);
  std::string token = "untouched";
  EXPECT_EQ(FetchDomoraToken(token), kAccountNotBound);
  EXPECT_EQ(CountCalls("Uninit "), 0u);  // the service's Uninit is not ours
}

TEST_F(BindingTest, SecondInitRebindsInsteadOfStacking) {
  ASSERT_TRUE(Install());
  ASSERT_TRUE(InitLumoModule());
  const std::shared_ptr<const AccountBinding> earlier = CurrentBinding();
  ASSERT_TRUE(InitLumoModule());
  EXPECT_EQ(CountCalls("Init "), 2u);
  EXPECT_EQ(CountCalls("RegisterNotifyFunction"), 2u);
  const std::shared_ptr<const AccountBinding> now = CurrentBinding();
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, earlier);
  EXPECT_NE(now->signInEvent, nullptr);
  UninitLumoModule();
  EXPECT_EQ(CurrentBinding(), nullptr);
}

// A second InitLumoModule that fails at any step keeps the binding that
// worked: same libraries, entry points and event, still usable.
struct SecondInitCase {
  const char* name;
  std::vector<int> initResults;
  std::vector<int> uninitResults;
  // Applied to the installation between the two Inits.
  std::function<bool(const test::Installation&)> breakInstallation;
  std::vector<int> registerResults = {0};
};

void PrintTo(const SecondInitCase& c, std::ostream* out) { *out << c.name; }

class SecondInitFailureTest
    : public AccountFixture,
      public ::testing::WithParamInterface<SecondInitCase> {};

TEST_P(SecondInitFailureTest, KeepsTheEarlierBinding) {
  const SecondInitCase& c = GetParam();
  ASSERT_TRUE(Install([&](test::InstallationOptions& o) {
    o.lumoAccount["initResults"] = c.initResults;
    o.lumoAccount["uninitResults"] = c.uninitResults;
    o.lumoAccount["registerNotifyResults"] = c.registerResults;
  }));
  ASSERT_TRUE(InitLumoModule());
  const std::shared_ptr<const AccountBinding> earlier = CurrentBinding();
  ASSERT_NE(earlier, nullptr);
  const platform::ManualResetEvent* event = earlier->signInEvent.get();
  if (c.breakInstallation) {
    ASSERT_TRUE(c.breakInstallation(*installation_));
  }

  EXPECT_FALSE(InitLumoModule());
  const std::shared_ptr<const AccountBinding> now = CurrentBinding();
  EXPECT_EQ(now, earlier);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->signInEvent.get(), event);
  // Its entry points still lead into a loaded service.
  EXPECT_EQ(now->isAccountLoggedIn(), 0);
  EXPECT_EQ(CountCalls("IsAccountLoggedIn 0"), 1u);
  UninitLumoModule();
  EXPECT_EQ(CurrentBinding(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Binding, SecondInitFailureTest,
    ::testing::Values(
        SecondInitCase{"InitRefuses", {0, 3}, {0}, {}},
        SecondInitCase{"UninitEndsTheRetry", {0, 9}, {0, 1}, {}},
        SecondInitCase{"RegistrationRefused", {0}, {0}, {}, {0, 5}},
        // A library once loaded stays found under its path, so the second
        // load fails by looking in a folder that holds none.
        SecondInitCase{"LibrariesNotFound",
                       {0},
                       {0},
                       [](const test::Installation& inst) {
                         platform::SetExecutablePathForTesting(
                             inst.Dir() + "/elsewhere/host");
                         return true;
                       }}),
    [](const ::testing::TestParamInfo<SecondInitCase>& info) {
      return std::string(info.param.name);
    });

// Each of the seven entry points of the account library is required,
// although OpenAccountCenter, HasAccountChanged and Uninit (outside the
// retry) are never called.
class MissingEntryPointTest
    : public AccountFixture,
      public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingEntryPointTest, IsRefusedBeforeTheServiceIsCalled) {
  ASSERT_TRUE(Install());
  const std::string library = "libVIRorudovEvu.so";
  ASSERT_TRUE(installation_->RemoveFile(library));
  ASSERT_TRUE(installation_->WriteFile(
      library, test::ReadFileBytes(installation_->Options().binDir +
                                   "/liblumo_account_without_" + GetParam() +
                                   ".so")));
  EXPECT_FALSE(InitLumoModule());
  EXPECT_EQ(CurrentBinding(), nullptr);
  EXPECT_TRUE(ErrorRecords().empty());

  void* loaded = ::dlopen(installation_->Path(library).c_str(),
                          RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr) << "the binding loaded the library";
  using CountFn = int32_t (*)();
  const auto initCalls =
      reinterpret_cast<CountFn>(::dlsym(loaded, "PartialInitCalls"));
  ASSERT_NE(initCalls, nullptr);
  EXPECT_EQ(initCalls(), 0);
  ::dlclose(loaded);

  std::string jobId = "previous";
  EXPECT_EQ(StartSkyquill(SkyquillPrinter{"Office", "SQ-P100"}, jobId),
            kAccountNotBound);
  UninitLumoModule();
}

INSTANTIATE_TEST_SUITE_P(Binding, MissingEntryPointTest,
                         ::testing::Values("Init", "RegisterNotifyFunction",
                                           "Uninit", "OpenAccountCenter",
                                           "SignIn", "HasAccountChanged",
                                           "IsAccountLoggedIn"));

// Until an InitLumoModule succeeds nothing calls into the service: a
// service whose Init failed is never asked for its sign-in state.
struct FailedInitCase {
  const char* name;
  std::vector<int> initResults;
  std::vector<int> uninitResults;
  std::vector<int> registerResults = {0};
};

void PrintTo(const FailedInitCase& c, std::ostream* out) { *out << c.name; }

class FailedInitTest : public AccountFixture,
                       public ::testing::WithParamInterface<FailedInitCase> {};

TEST_P(FailedInitTest, LeavesTheModuleUnbound) {
  const FailedInitCase& c = GetParam();
  ASSERT_TRUE(Install([&](test::InstallationOptions& o) {
    o.lumoAccount["initResults"] = c.initResults;
    o.lumoAccount["uninitResults"] = c.uninitResults;
    o.lumoAccount["registerNotifyResults"] = c.registerResults;
  }));
  ASSERT_FALSE(InitLumoModule());
  EXPECT_EQ(CurrentBinding(), nullptr);
  const std::vector<std::string> callsAfterInit = Calls();

  std::string jobId = "previous";
  EXPECT_EQ(StartSkyquill(SkyquillPrinter{"Office", "SQ-P100"}, jobId),
            kAccountNotBound);
  EXPECT_EQ(jobId, "previous");
  const std::string data = "print data";
  std::string taskId = "previous";
  EXPECT_EQ(SkyquillDataUpload(reinterpret_cast<const uint8_t*>(data.data()),
                               data.size(), "SQ-P100", "SN100001",
                               SkyquillJob{"job", 1, 0}, taskId),
            kNoPrintCloudToken);
  EXPECT_EQ(taskId, "previous");
  EXPECT_EQ(CancelSkyquill("T-1"), kNoPrintCloudToken);
  EXPECT_EQ(Calls(), callsAfterInit);
  UninitLumoModule();
}

INSTANTIATE_TEST_SUITE_P(
    Binding, FailedInitTest,
    ::testing::Values(FailedInitCase{"InitRefuses", {3}, {0}},
                      FailedInitCase{"UninitEndsTheRetry", {9}, {1}},
                      FailedInitCase{"NineEveryTime", {9}, {0}},
                      // The service would never deliver a code to it.
                      FailedInitCase{"RegistrationRefused", {0}, {0}, {5}}),
    [](const ::testing::TestParamInfo<FailedInitCase>& info) {
      return std::string(info.param.name);
    });

// The host must not overlap them, but if it does the library stays whole.
TEST_F(BindingTest, InitsAndUninitsAtOnceLeaveOneConsistentBinding) {
  ASSERT_TRUE(Install());
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  std::atomic<bool> go{false};
  std::atomic<int> bound{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        if (InitLumoModule()) ++bound;
        // Half the threads also release, so binds and releases cross.
        if (t % 2 == 1) UninitLumoModule();
      }
    });
  }
  // Readers take the binding while it changes hands, as a print would.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      while (!done.load()) {
        const std::shared_ptr<const AccountBinding> held = CurrentBinding();
        if (held) static_cast<void>(held->isAccountLoggedIn());
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bound.load(), kThreads * kRounds);
  EXPECT_EQ(CountCalls("Init "), static_cast<size_t>(kThreads * kRounds));

  ASSERT_TRUE(InitLumoModule());
  const std::shared_ptr<const AccountBinding> binding = CurrentBinding();
  ASSERT_NE(binding, nullptr);
  EXPECT_NE(binding->signInEvent, nullptr);
  EXPECT_EQ(binding->isAccountLoggedIn(), 0);
  UninitLumoModule();
  EXPECT_EQ(CurrentBinding(), nullptr);
}

// UninitLumoModule while a sign-in waits: the waiter keeps its event and
// ends with its time-out, which it records once.
TEST_F(BindingTest, UninitDuringASignInWaitLeavesTheWaiterItsEvent) {
  ASSERT_TRUE(Install(
      [](test::InstallationOptions& o) { o.lumoAccount["delivery"] = "never"; }));
  ASSERT_TRUE(InitLumoModule());
  int32_t result = -1;
  std::string token = "untouched";
  std::thread waiter([&] { result = FetchDomoraToken(token); });
  ASSERT_TRUE(WaitForCalls("SignIn ", 1));
  UninitLumoModule();
  EXPECT_EQ(CurrentBinding(), nullptr);
  waiter.join();
  EXPECT_EQ(result, kSignInTimedOut);
  EXPECT_EQ(token, "");
  EXPECT_EQ(ErrorRecords(),
            std::vector<std::string>{
                "sign in not answered within 4000 ms(GetCloudAccessToken)"});
  // A sign-in after the release finds no binding.
  EXPECT_EQ(FetchDomoraToken(token), kAccountNotBound);
}

// The print lock: a StartSkyquill or StopSkyquill from a second thread
// waits for a StartSkyquill that is in its sign-in.
class PrintLockTest : public AccountFixture,
                      public ::testing::WithParamInterface<const char*> {};

TEST_P(PrintLockTest, SecondCallWaitsForAStartInItsSignIn) {
  const std::string second = GetParam();
  // The first start's sign-in is never answered, so it holds the lock for
  // the whole 4 s wait; a third IsAccountLoggedIn answers 1, so a second
  // start that got in at once would return 1002 at once.
  ASSERT_TRUE(Install([](test::InstallationOptions& o) {
    o.lumoAccount["delivery"] = "never";
    o.lumoAccount["isAccountLoggedIn"] = {0, 0, 1};
  }));
  ASSERT_TRUE(InitLumoModule());
  int32_t firstResult = -1;
  std::thread first([&] {
    std::string jobId;
    firstResult = StartSkyquill(SkyquillPrinter{"Office", "SQ-P100"}, jobId);
  });
  ASSERT_TRUE(WaitForCalls("SignIn ", 1));

  std::string jobId;
  const int32_t secondResult =
      second == "start"
          ? StartSkyquill(SkyquillPrinter{"Office", "SQ-P100"}, jobId)
          : StopSkyquill("{never-started}");
  // The first start writes its time-out record under the lock, so a
  // second call that waited for the lock finds it written.
  EXPECT_EQ(ErrorRecords(),
            std::vector<std::string>{
                "sign in not answered within 4000 ms(GetCloudAccessToken)"})
      << second << " did not wait for the start";
  first.join();
  EXPECT_EQ(firstResult, kNoSmartHomeToken);
  EXPECT_EQ(secondResult, second == "start" ? kAccountStateUnusable : kSuccess);
  UninitLumoModule();
}

INSTANTIATE_TEST_SUITE_P(Binding, PrintLockTest,
                         ::testing::Values("start", "stop"));

}  // namespace
}  // namespace skyquill::account
