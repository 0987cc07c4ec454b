// SPDX-License-Identifier: Apache-2.0
// Unloading the library leaves the account binding as it is: only
// UninitLumoModule releases the service. Once the service holds the
// library's callback the library stays mapped, so a late call from the
// service finds it, and a reload meets the same instance. Through the test
// host, which drops and loads the library as a host does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cloud_topology.h"
#include "installation.h"
#include "secret_scan.h"
#include "temp_dir.h"
#include "test_cloud.h"

namespace skyquill {
namespace {

struct UnloadCase {
  const char* name;
  std::vector<std::string> commands;  // before "loaded"
  bool baseLibraryLoaded;
  // Whether the library itself is still mapped after the unload.
  bool libraryLoaded;
};

void PrintTo(const UnloadCase& c, std::ostream* out) { *out << c.name; }

class UnloadTest : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(UnloadTest, OnlyUninitReleasesTheService) {
  const UnloadCase& c = GetParam();
  test::TestCloud cloud;  // not started: binding needs no network
  test::Installation installation(test::DefaultInstallationOptions(cloud));
  ASSERT_TRUE(installation.Build());
  std::vector<std::string> args = c.commands;
  args.insert(args.end(),
              {"loaded", "liblumocore_base.so", "loaded", "libskyquill.so"});
  // A binding left at unload stays with the process by design; only that
  // run's leak report is off.
  std::map<std::string, std::string> env;
  if (c.baseLibraryLoaded) env["ASAN_OPTIONS"] = "detect_leaks=0";
  const test::HostResult result = installation.RunHost(args, env);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  if (!result.Line("init").empty()) {
    EXPECT_EQ(result.Line("init")["ok"], true);
  }
  EXPECT_EQ(result.Line("unload")["rc"], 0);
  std::map<std::string, bool> loaded;
  for (const nlohmann::json& line : result.Lines()) {
    if (line.value("cmd", "") == "loaded") loaded[line["file"]] = line["loaded"];
  }
  EXPECT_EQ(loaded["liblumocore_base.so"], c.baseLibraryLoaded);
  EXPECT_EQ(loaded["libskyquill.so"], c.libraryLoaded);
  // The service's own Uninit is never the library's to call.
  EXPECT_EQ(test::ReadFileBytes(installation.AccountCallLog()).find("Uninit"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, UnloadTest,
    ::testing::Values(UnloadCase{"UnloadKeepsTheBinding",
                                 {"init", "unload"},
                                 true,
                                 true},
                      // The service still holds the callback: Uninit does
                      // not take it back.
                      UnloadCase{"UninitThenUnloadReleases",
                                 {"init", "uninit", "unload"},
                                 false,
                                 true},
                      // Nothing was ever registered: the library goes.
                      UnloadCase{"NeverBoundIsUnmapped",
                                 {"unload"},
                                 false,
                                 false}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) {
      return std::string(info.param.name);
    });

// A host that loads and unloads the library around its prints, against
// the running cloud.
class PinnedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.Start());
    options_ = test::DefaultInstallationOptions(cloud_);
  }
  ::testing::AssertionResult Build() {
    installation_ = std::make_unique<test::Installation>(options_);
    return installation_->Build();
  }
  void TearDown() override {
    if (installation_) {
      EXPECT_TRUE(test::ContainsNoSecret(installation_->ReadLog(),
                                         cloud_.Secrets(), "log"));
    }
  }

  test::HostResult Run(const std::vector<std::string>& args) {
    // The binding left at unload stays with the process by design.
    test::HostResult result =
        installation_->RunHost(args, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(test::ContainsNoSecret(result.out + result.err,
                                       cloud_.Secrets(), "host output"));
    return result;
  }

  std::vector<nlohmann::json> LinesOf(const test::HostResult& result,
                                      const std::string& cmd) {
    std::vector<nlohmann::json> lines;
    for (const nlohmann::json& line : result.Lines()) {
      if (line.value("cmd", "") == cmd) lines.push_back(line);
    }
    return lines;
  }

  test::TestCloud cloud_;
  test::InstallationOptions options_;
  std::unique_ptr<test::Installation> installation_;
};

// The service calls back after the host dropped the library: before the
// library stayed mapped this was a call into unmapped memory (SIGSEGV).
TEST_F(PinnedLibraryTest, LateCodeAfterUnloadIsDroppedAndTheHostLives) {
  const std::string gate = cloud_.Dir() + "/deliver-now";
  options_.lumoAccount["deliverOnFile"] = gate;
  ASSERT_TRUE(Build());
  const cloud::CloudClient& client = cloud_.SmartHomeClient();
  const test::HostResult r =
      Run({"init", "service-signin", client.clientId, cloud::kDomoraScope,
           "unload", "touch", gate, "await", installation_->AccountCallLog(),
           "Delivered 1", "loaded", "libskyquill.so"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.Line("init")["ok"], true);
  EXPECT_EQ(r.Line("service-signin")["rc"], 0);
  EXPECT_EQ(r.Line("await")["found"], true);
  EXPECT_EQ(r.Line("loaded")["loaded"], true);
  // No sign-in waited for it: not exchanged.
  EXPECT_NE(installation_->ReadLog().find(
                "no sign-in waits for the code, not exchanged"),
            std::string::npos);
  EXPECT_TRUE(cloud_->RequestsTo(cloud::Service::kOAuth, cloud::kTokenPath)
                  .empty());
}

// Each cycle used to leave its kept connections behind in an unmapped copy
// of the library (3, 6, 9 open sockets).
TEST_F(PinnedLibraryTest, OpenSocketsDoNotGrowOverLoadUnloadCycles) {
  ASSERT_TRUE(Build());
  const test::TestDevice device = cloud_.Device(0);
  std::vector<std::string> args;
  for (int cycle = 0; cycle < 3; ++cycle) {
    args.insert(args.end(), {"load", "init", "start", "Office", device.prodId,
                             "stop", "$job", "unload", "sockets"});
  }
  const test::HostResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const nlohmann::json& start : LinesOf(r, "start")) {
    EXPECT_EQ(start["rc"], 0) << r.out;
  }
  const std::vector<nlohmann::json> sockets = LinesOf(r, "sockets");
  ASSERT_EQ(sockets.size(), 3u);
  EXPECT_GT(sockets[0]["open"].get<int>(), 0);
  EXPECT_EQ(sockets[1]["open"], sockets[0]["open"]) << r.out;
  EXPECT_EQ(sockets[2]["open"], sockets[0]["open"]) << r.out;
}

// The reload meets the same instance: the binding made before the unload
// serves the next print, without another InitLumoModule.
TEST_F(PinnedLibraryTest, ReloadAfterUnloadPrints) {
  ASSERT_TRUE(Build());
  const test::TestDevice device = cloud_.Device(0);
  const std::string file = installation_->RunDir() + "/page.prn";
  ASSERT_TRUE(test::WriteFileBytes(file, "page one\n"));
  const std::vector<std::string> print = {
      "start", "Office", device.prodId, "upload", file,   device.prodId,
      device.sn, "$job",  "0",          "0",      "stop", "$job"};
  std::vector<std::string> args = {"init"};
  args.insert(args.end(), print.begin(), print.end());
  args.insert(args.end(), {"unload", "load"});
  args.insert(args.end(), print.begin(), print.end());
  const test::HostResult r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.Line("load")["ok"], true);
  const std::vector<nlohmann::json> uploads = LinesOf(r, "upload");
  ASSERT_EQ(uploads.size(), 2u);
  for (const nlohmann::json& upload : uploads) {
    EXPECT_EQ(upload["rc"], 0) << r.out;
  }
  EXPECT_EQ(LinesOf(r, "start")[1]["rc"], 0) << r.out;
  // One binding for both: the service was initialised once.
  const std::string calls =
      test::ReadFileBytes(installation_->AccountCallLog());
  EXPECT_EQ(calls.find("Init 0"), calls.rfind("Init 0"));
}

}  // namespace
}  // namespace skyquill
