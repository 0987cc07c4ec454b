// SPDX-License-Identifier: Apache-2.0
// scripts/check-namespaces says in words what stops the namespaces the demo
// and the tests need, with the machine's answers stood in by stub commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_process.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

// Runs a copy of the script once per case and checks its exit code, its empty standard output and
// what it says on standard error. The case's flags decide which stub commands are written to a
// temporary folder that leads PATH, and whether bash is started directly or through setpriv as uid
// 65534. That switch of user needs a test process with the right to change its ids.
struct CheckCase {
  const char* name;
  bool asOrdinaryUser;
  bool unshareFails;
  bool rootIsNoMount;
  int exitCode;
  std::vector<std::string> said;  // on standard error, in this order
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckNamespacesTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckNamespacesTest, SaysWhatIsMissingAndHowToGetIt) {
  const CheckCase& c = GetParam();
  TempDir stubs;
  // mkdtemp makes the folder 0700, which uid 65534 could not enter.
  ASSERT_EQ(::chmod(stubs.Path().c_str(), 0755), 0);
  // A stub hides the real command because its folder comes first in PATH; a command without a stub
  // is still looked up in the system folders.
  auto stub = [&](const std::string& name, const std::string& body) {
    ASSERT_TRUE(WriteFileBytes(stubs / name, "#!/bin/sh\n" + body + "\n"));
    ASSERT_EQ(::chmod((stubs / name).c_str(), 0755), 0);
  };
  if (c.unshareFails) {
    stub("unshare",
         "echo 'unshare: unshare failed: Operation not permitted' >&2; exit 1");
  }
  if (c.rootIsNoMount) {
    stub("mountpoint", "exit 1");
  }
  // A copy in the world-readable stub folder: the ordinary user may not
  // enter the folder the sources are in (a clone in a 0700 home, say).
  const std::string script = stubs / "check-namespaces";
  ASSERT_TRUE(WriteFileBytes(
      script, ReadFileBytes(std::string(SKYQUILL_SOURCE_DIR) +
                            "/scripts/check-namespaces")));
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  std::vector<std::string> args = {script, "scripts/demo"};
  std::string program = "/bin/bash";
  if (c.asOrdinaryUser) {
    // Put in front, so that setpriv gets bash, the script and the script's argument as the command
    // to run once the ids are dropped.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534",
                               "--clear-groups", "/bin/bash"});
    program = "/usr/bin/setpriv";
  }
  const HostResult r = RunProgram(
      program, args,
      {{"PATH", stubs.Path() + ":/usr/sbin:/usr/bin:/sbin:/bin"}});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_EQ(r.out, "");
  size_t at = 0;
  for (const std::string& part : c.said) {
    const size_t found = r.err.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\nin\n" << r.err;
    // The next search starts where this fragment was found, which enforces the order. After a miss
    // the position stays, so the remaining fragments are still checked.
    if (found != std::string::npos) at = found;
  }
  if (c.said.empty()) {
    EXPECT_EQ(r.err, "");
  }
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Machines, CheckNamespacesTest,
    ::testing::Values(
        CheckCase{"RootWhereTheyCanBeMade", false, false, false, 0, {}},
        CheckCase{"RootWithoutTheCapability",
                  false,
                  true,
                  false,
                  1,
                  {"scripts/demo runs as root but cannot make a network and "
                   "mount namespace",
                   "Operation not permitted", "--cap-add SYS_ADMIN"}},
        CheckCase{"OrdinaryUserRefusedAUserNamespace",
                  true,
                  true,
                  false,
                  1,
                  {"scripts/demo runs as an ordinary user, so it makes a user "
                   "namespace first",
                   "Operation not permitted",
                   "Or run scripts/demo as root (sudo scripts/demo)."}},
        CheckCase{"RootThatIsNoMountPoint",
                  false,
                  false,
                  true,
                  1,
                  {"scripts/demo needs / to be a mount point"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skyquill::test
