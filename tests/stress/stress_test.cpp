// SPDX-License-Identifier: Apache-2.0
// The library under load in a real host process against the local cloud:
// many host threads mixing the four print exports (run by the thread
// sanitizer's stage for its races), and a hundred print cycles whose memory
// the leak sanitizer checks. Under a sanitizer a report ends the host with a
// non-zero status, which fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "build_paths.h"
#include "installation.h"
#include "secret_scan.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

// The stage that wants the long run sets the time; an ordinary run keeps
// the stress short.
int StressSeconds() {
  const char* text = std::getenv("SKYQUILL_STRESS_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds > 0 ? seconds : 3;
}

// The sanitizer options a host inherits, with leak detection forced on and
// the project's suppressions, so the check cannot be switched off by the
// caller's environment.
std::map<std::string, std::string> LeakCheckEnv() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan ? asan : "";
  if (!options.empty()) options += ":";
  options += "detect_leaks=1";
  return {{"ASAN_OPTIONS", options},
          {"LSAN_OPTIONS", "suppressions=" SKYQUILL_SOURCE_DIR
                           "/tests/lsan.supp:print_suppressions=0"}};
}

// ContainsNoSecret's check for thousands of secrets at once (every sign-in
// of a stress adds a code and a token) over a log of many megabytes: one
// pass per secret length instead of one per secret. Names no secret. The
// cloud's secrets hold no character the log escapes, so the raw and the
// percent-encoded forms are all there is to look for.
::testing::AssertionResult HoldsNoneOf(const std::string& text,
                                       const std::vector<std::string>& secrets,
                                       const std::string& what) {
  std::unordered_map<size_t, std::unordered_set<std::string_view>> byLength;
  std::vector<std::string> forms;
  forms.reserve(secrets.size() * 2);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    forms.push_back(secret);
    forms.push_back(PercentEncoded(secret));
  }
  // A secret lies inside a run of the characters secrets are made of, and
  // most runs of a log are words far shorter than any secret.
  bool inSecrets[256] = {};
  for (const std::string& form : forms) {
    byLength[form.size()].insert(form);
    for (const unsigned char c : form) inSecrets[c] = true;
  }
  const std::string_view all(text);
  for (size_t start = 0; start < all.size();) {
    size_t end = start;
    while (end < all.size() && inSecrets[static_cast<unsigned char>(all[end])]) {
      ++end;
    }
    const std::string_view run = all.substr(start, end - start);
    for (const auto& [length, set] : byLength) {
      for (size_t i = 0; i + length <= run.size(); ++i) {
        if (set.count(run.substr(i, length))) {
          return ::testing::AssertionFailure()
                 << what << " holds a secret of " << length << " bytes";
        }
      }
    }
    start = end + 1;
  }
  return ::testing::AssertionSuccess();
}

class StressTest : public ::testing::Test {
 protected:
  void StartAll() {
    // Tasks wait long enough that every cancel finds its task still queued.
    cloud_.State().printDelayMs = 600000;
    ASSERT_TRUE(cloud_.Start());
    InstallationOptions options = DefaultInstallationOptions(cloud_);
    options.hostProgram = BinDir() + "/skyquill-stresshost";
    installation_ = std::make_unique<Installation>(options);
    ASSERT_TRUE(installation_->Build());
  }

  void TearDown() override {
    if (installation_) {
      const std::vector<std::string> secrets = cloud_.Secrets();
      EXPECT_TRUE(HoldsNoneOf(installation_->ReadLog(), secrets, "log file"));
      EXPECT_TRUE(HoldsNoneOf(out_, secrets, "host output"));
    }
  }

  // Every call of every function answered 0; returns the number of calls.
  static long ExpectAllSucceeded(const nlohmann::json& line,
                                 const char* function) {
    SCOPED_TRACE(function);
    const nlohmann::json codes = line["codes"].value(function,
                                                     nlohmann::json::object());
    EXPECT_EQ(codes.size(), 1u) << codes.dump();
    EXPECT_TRUE(codes.contains("0")) << codes.dump();
    return line["calls"].value(function, 0L);
  }

  TestCloud cloud_;
  std::unique_ptr<Installation> installation_;
  std::string out_;
};

TEST_F(StressTest, SixteenThreadsMixingTheExportsAllSucceed) {
  StartAll();
  const TestDevice device = cloud_.Device(0);
  const int seconds = StressSeconds();
  const HostResult r = installation_->RunHost(
      {"stress", "16", std::to_string(seconds), device.prodId, device.sn}, {},
      std::chrono::seconds(seconds + 120));
  out_ = r.out + r.err;
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json line = r.Line("stress");
  ASSERT_TRUE(line.contains("codes")) << r.out;
  std::cout << "stress figures: " << line.dump() << "\n";

  const long starts = ExpectAllSucceeded(line, "start");
  const long uploads = ExpectAllSucceeded(line, "upload");
  const long cancels = ExpectAllSucceeded(line, "cancel");
  EXPECT_EQ(ExpectAllSucceeded(line, "stop"), starts);
  // Every thread finished at least one whole round.
  EXPECT_GE(starts, 16);
  EXPECT_GE(uploads, starts);
  // What the host counted is what reached the cloud.
  EXPECT_EQ(cloud_->RequestsTo(cloud::Service::kPrint, "/print/v1/files/execute")
                .size(),
            static_cast<size_t>(uploads));
  EXPECT_EQ(cloud_->RequestsTo(cloud::Service::kPrint, "/print/v1/tasks/").size(),
            static_cast<size_t>(cancels));
}

TEST_F(StressTest, HundredPrintCyclesLeakNothing) {
  StartAll();
  const TestDevice device = cloud_.Device(0);
  const HostResult r = installation_->RunHost(
      {"cycles", "100", "65536", device.prodId, device.sn}, LeakCheckEnv(),
      std::chrono::seconds(300));
  out_ = r.out + r.err;
  ASSERT_FALSE(r.timedOut);
  // A leak found at exit makes the status non-zero.
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const nlohmann::json line = r.Line("cycles");
  ASSERT_TRUE(line.contains("codes")) << r.out;
  EXPECT_EQ(ExpectAllSucceeded(line, "start"), 100);
  EXPECT_EQ(ExpectAllSucceeded(line, "upload"), 100);
  EXPECT_EQ(ExpectAllSucceeded(line, "stop"), 100);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(line["leakCheck"], "clean") << r.err;
#else
  EXPECT_EQ(line["leakCheck"], "unavailable");
#endif
  EXPECT_EQ(cloud_->RequestsTo(cloud::Service::kPrint, "/print/v1/files/execute")
                .size(),
            100u);
}

}  // namespace
}  // namespace skyquill::test
