// SPDX-License-Identifier: Apache-2.0
// skyquill-mkinstall replaces only what it made, never a system place, and
// a run that fails leaves nothing behind. Every target here lies in the
// test's own temporary folder: the refusals of the root and other system
// places are asked of the guard alone (target_guard_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "build_paths.h"
#include "host_process.h"
#include "skyquill_build_settings.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

namespace fs = std::filesystem;

// Any entry of `dir` but those named: a staging folder left over, say.
std::vector<std::string> EntriesBut(const std::string& dir,
                                    const std::vector<std::string>& known) {
  std::vector<std::string> other;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      other.push_back(name);
    }
  }
  return other;
}

class MkinstallTest : public ::testing::Test {
 protected:
  HostResult Make(const std::string& target,
                  const std::vector<std::string>& extra = {},
                  const std::map<std::string, std::string>& env = {},
                  const std::string& workDir = {},
                  const std::string& program = BinDir() +
                                               "/skyquill-mkinstall") {
    std::vector<std::string> args = {target, "--pki", dir_ / "pki",
                                     "--state-out", dir_ / "state.json"};
    // The build's key unless the case names its own.
    if (std::find(extra.begin(), extra.end(), "--key-file") == extra.end() &&
        env.count("SKYQUILL_CREDENTIAL_KEY_FILE") == 0) {
      args.insert(args.end(), {"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(program, args, env, std::chrono::seconds(60), workDir);
  }
  HostResult Make(const std::vector<std::string>& extra = {}) {
    return Make(dir_ / "inst", extra);
  }
  // Nothing of a run is on disk: no PKI, no state file, no staging folder.
  void ExpectNothingWritten(const std::vector<std::string>& known) {
    EXPECT_FALSE(FileExists(dir_ / "pki"));
    EXPECT_FALSE(FileExists(dir_ / "state.json"));
    EXPECT_EQ(EntriesBut(dir_.Path(), known), std::vector<std::string>{});
  }
  TempDir dir_;
};

struct FolderCase {
  const char* name;
  // What DIR holds before the run: "" nothing, "empty" an empty folder,
  // "ours" an installation of an earlier run, "theirs" a folder with a
  // file of someone else's, "file" a plain file, "emptyfile" an empty one.
  std::string before;
  bool force;
  std::string refusal;  // after "skyquill-mkinstall: DIR"; "" for success
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class MkinstallFolderTest : public MkinstallTest,
                            public ::testing::WithParamInterface<FolderCase> {};

TEST_P(MkinstallFolderTest, ReplacesOnlyWhatItMadeOrWasToldTo) {
  const FolderCase& c = GetParam();
  const std::string inst = dir_ / "inst";
  const bool isFile = c.before == "file" || c.before == "emptyfile";
  const std::string foreign = isFile ? inst : inst + "/notes.txt";
  const std::string content = c.before == "emptyfile" ? "" : "someone's notes";
  if (c.before == "empty") {
    ASSERT_TRUE(MakeDirs(inst));
  }
  if (c.before == "ours") {
    ASSERT_EQ(Make().exitCode, 0);
    ASSERT_TRUE(RemoveTree(dir_ / "pki"));
    ASSERT_TRUE(RemoveTree(dir_ / "state.json"));
  }
  if (c.before == "theirs" || c.before == "ours") {
    ASSERT_TRUE(MakeDirs(inst));
  }
  if (!c.before.empty() && c.before != "empty") {
    ASSERT_TRUE(WriteFileBytes(foreign, content));
  }

  const HostResult r = Make(c.force ? std::vector<std::string>{"--force"}
                                    : std::vector<std::string>{});
  if (c.refusal.empty()) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(FileExists(inst + "/.skyquill-mkinstall"));
    EXPECT_TRUE(FileExists(inst + "/lumo_account.json"));
    EXPECT_FALSE(FileExists(inst + "/notes.txt"));
    EXPECT_TRUE(FileExists(dir_ / "state.json"));
    // What stood there before is gone, not left beside.
    EXPECT_EQ(EntriesBut(dir_.Path(), {"inst", "pki", "state.json"}),
              std::vector<std::string>{});
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "skyquill-mkinstall: " + inst + c.refusal +
                         "; choose another folder, or add --force to replace "
                         "it\n");
    EXPECT_EQ(ReadFileBytes(foreign), content);
    EXPECT_EQ(fs::is_regular_file(inst), isFile);
    EXPECT_FALSE(FileExists(inst + "/.skyquill-mkinstall"));
    ExpectNothingWritten({"inst"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MkinstallFolderTest,
    ::testing::Values(
        FolderCase{"Missing", "", false, ""},
        FolderCase{"Empty", "empty", false, ""},
        FolderCase{"ItsOwn", "ours", false, ""},
        FolderCase{"ItsOwnForced", "ours", true, ""},
        FolderCase{"SomeoneElses", "theirs", false,
                   " exists and is not an installation this tool made"},
        FolderCase{"SomeoneElsesForced", "theirs", true, ""},
        FolderCase{"AFile", "file", false, " is a file"},
        FolderCase{"AnEmptyFile", "emptyfile", false, " is a file"},
        FolderCase{"AFileForced", "file", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The places that stay even with --force, each holding a file that must
// survive: the home folder, the folder of the tool (a copy of the tool in
// the test's folder) and the folders above the current directory.
TEST_F(MkinstallTest, RefusesHomeItsOwnFolderAndTheCurrentDirectoryEvenForced) {
  const std::string tool = dir_ / "tools/bin/skyquill-mkinstall";
  ASSERT_TRUE(MakeDirs(dir_ / "tools/bin"));
  fs::copy_file(BinDir() + "/skyquill-mkinstall", tool);
  fs::permissions(tool, fs::perms::owner_all);
  ASSERT_TRUE(MakeDirs(dir_ / "home/user"));
  ASSERT_TRUE(MakeDirs(dir_ / "work/here"));
  struct Case {
    std::string target;
    std::map<std::string, std::string> env;
    std::string workDir;
    std::string program;
    std::string said;
  };
  const std::string mkinstall = BinDir() + "/skyquill-mkinstall";
  const std::vector<Case> cases = {
      {dir_ / "home/user",
       {{"HOME", dir_ / "home/user"}},
       "",
       mkinstall,
       "it is or holds a home folder"},
      {dir_ / "home",
       {{"HOME", dir_ / "home/user/"}},
       "",
       mkinstall,
       "it is or holds a home folder"},
      {dir_ / "tools", {}, "", tool, "it is or holds the folder of this tool"},
      {dir_ / "tools/bin",
       {},
       "",
       tool,
       "it is or holds the folder of this tool"},
      {dir_ / "work",
       {},
       dir_ / "work/here",
       mkinstall,
       "it is or holds the current directory"},
      {".",
       {},
       dir_ / "work/here",
       mkinstall,
       "it is or holds the current directory"},
  };
  for (const Case& c : cases) {
    for (const char* place : {"home/user", "tools/bin", "work/here"}) {
      ASSERT_TRUE(WriteFileBytes(dir_ / place + "/keep", "kept"));
    }
    const HostResult r =
        Make(c.target, {"--force"}, c.env, c.workDir, c.program);
    EXPECT_EQ(r.exitCode, 1) << c.target << r.out << r.err;
    EXPECT_NE(r.err.find(": " + c.said + " ("), std::string::npos)
        << c.target << ": " << r.err;
    for (const char* place : {"home/user", "tools/bin", "work/here"}) {
      EXPECT_EQ(ReadFileBytes(dir_ / place + "/keep"), "kept") << c.target;
    }
    EXPECT_TRUE(FileExists(tool));
    ExpectNothingWritten({"tools", "home", "work"});
  }
}

// A run that fails (a host program that is not one, a key that is not one,
// a state file that cannot be written once the installation is laid out)
// leaves nothing, so the next run is not refused.
TEST_F(MkinstallTest, AFailedRunLeavesNothingAndTheNextWorks) {
  ASSERT_TRUE(WriteFileBytes(dir_ / "bad.key", "not a key\n"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "not-a-program", "text"));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--host", dir_ / "not-a-program"}, " is not an executable file"},
      {{"--host", dir_ / "absent"}, " is not an executable file"},
      {{"--key-file", dir_ / "bad.key"},
       " does not hold 64 hexadecimal digits (from --key-file)"},
      {{"--key-file", dir_ / "absent.key"},
       "absent.key: No such file or directory (from --key-file)"},
      // Found only once the installation is laid out, beside its place.
      {{"--state-out", dir_ / "absent/state.json"},
       "cannot write " + dir_ / "absent/state.json" + ": No such file"},
  };
  for (const auto& [extra, said] : cases) {
    const HostResult failed = Make(extra);
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_NE(failed.err.find(said), std::string::npos) << failed.err;
    EXPECT_FALSE(FileExists(dir_ / "inst"));
    ExpectNothingWritten({"bad.key", "not-a-program"});
  }
  const HostResult good = Make();
  EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
  EXPECT_TRUE(FileExists(dir_ / "inst/.skyquill-mkinstall"));
}

// The state holds the users' passwords and the clients' secrets: owner
// only, whatever the umask lets other files be.
TEST_F(MkinstallTest, WritesTheStateFileForItsOwnerOnly) {
  const mode_t before = ::umask(0);
  const HostResult r = Make();
  ::umask(before);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A state file of an earlier run is replaced the same way.
  ASSERT_EQ(::chmod((dir_ / "state.json").c_str(), 0644), 0);
  ASSERT_EQ(Make().exitCode, 0);
  ASSERT_EQ(::stat((dir_ / "state.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(MkinstallTest, SaysWhichCredentialKeyItUsed) {
  const std::string buildKey = ReadFileBytes(SKYQUILL_CREDENTIAL_KEY_PATH);
  ASSERT_FALSE(buildKey.empty());
  ASSERT_TRUE(WriteFileBytes(dir_ / "a.key", buildKey));
  ASSERT_TRUE(WriteFileBytes(dir_ / "b.key", buildKey));
  const std::vector<
      std::tuple<std::vector<std::string>, std::string, std::string>>
      cases = {
          {{"--key-file", dir_ / "a.key"},
           dir_ / "b.key",
           "credential key: " + dir_ / "a.key" + " (from --key-file)\n"},
          {{},
           dir_ / "b.key",
           "credential key: " + dir_ / "b.key" +
               " (from $SKYQUILL_CREDENTIAL_KEY_FILE)\n"},
      };
  for (const auto& [extra, variable, said] : cases) {
    const HostResult r = Make(dir_ / "inst", extra,
                              {{"SKYQUILL_CREDENTIAL_KEY_FILE", variable}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    // The path is told, never the key.
    EXPECT_EQ(r.out.find(buildKey.substr(0, 16)), std::string::npos);
  }
  const HostResult none =
      Make(dir_ / "other", {}, {{"SKYQUILL_CREDENTIAL_KEY_FILE", "\x01"}});
  if (none.exitCode == 1) {
    EXPECT_NE(none.err.find("no credential key: give --key-file, set "
                            "$SKYQUILL_CREDENTIAL_KEY_FILE or install "),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(FileExists(dir_ / "other"));
  } else {
    // This machine has a system key file: then that one is used.
    EXPECT_NE(none.out.find("(from the system key file)"), std::string::npos)
        << none.out << none.err;
  }
}

}  // namespace
}  // namespace skyquill::test
