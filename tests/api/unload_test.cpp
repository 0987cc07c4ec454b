// Unloading the library leaves the account binding as it is: only
// UninitLumoModule releases the service. Through the test host, which drops
// the library as a host does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "installation.h"
#include "temp_dir.h"
#include "test_cloud.h"

namespace skyquill {
namespace {

struct UnloadCase {
  const char* name;
  std::vector<std::string> commands;  // before "loaded"
  bool baseLibraryLoaded;
};

void PrintTo(const UnloadCase& c, std::ostream* out) { *out << c.name; }

class UnloadTest : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(UnloadTest, OnlyUninitReleasesTheService) {
  const UnloadCase& c = GetParam();
  test::TestCloud cloud;  // not started: binding needs no network
  test::Installation installation(test::DefaultInstallationOptions(cloud));
  ASSERT_TRUE(installation.Build());
  std::vector<std::string> args = c.commands;
  args.insert(args.end(), {"loaded", "liblumocore_base.so"});
  // A binding left at unload stays with the process by design; only that
  // run's leak report is off.
  std::map<std::string, std::string> env;
  if (c.baseLibraryLoaded) env["ASAN_OPTIONS"] = "detect_leaks=0";
  const test::HostResult result = installation.RunHost(args, env);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.Line("init")["ok"], true);
  EXPECT_EQ(result.Line("unload")["rc"], 0);
  EXPECT_EQ(result.Line("loaded")["loaded"], c.baseLibraryLoaded);
  // The service's own Uninit is never the library's to call.
  EXPECT_EQ(test::ReadFileBytes(installation.AccountCallLog()).find("Uninit"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, UnloadTest,
    ::testing::Values(UnloadCase{"UnloadKeepsTheBinding",
                                 {"init", "unload"},
                                 true},
                      UnloadCase{"UninitThenUnloadReleases",
                                 {"init", "uninit", "unload"},
                                 false}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill
