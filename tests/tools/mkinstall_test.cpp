// skyquill-mkinstall replaces only what it made: a folder with anything
// else in it is refused unless --force is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_paths.h"
#include "host_process.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

struct FolderCase {
  const char* name;
  // What DIR holds before the run: "" nothing, "empty" an empty folder,
  // "ours" an installation of an earlier run, "theirs" a folder with a
  // file of someone else's, "file" a plain file.
  std::string before;
  bool force;
  int exitCode;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class MkinstallFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  HostResult Make(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {dir_ / "inst", "--pki", dir_ / "pki",
                                     "--state-out", dir_ / "state.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(BinDir() + "/skyquill-mkinstall", args);
  }
  TempDir dir_;
};

TEST_P(MkinstallFolderTest, ReplacesOnlyWhatItMadeOrWasToldTo) {
  const FolderCase& c = GetParam();
  const std::string inst = dir_ / "inst";
  const std::string foreign =
      c.before == "file" ? inst : inst + "/notes.txt";
  if (c.before == "empty") {
    ASSERT_TRUE(MakeDirs(inst));
  }
  if (c.before == "ours") {
    ASSERT_EQ(Make().exitCode, 0);
    ASSERT_TRUE(WriteFileBytes(foreign, "left from before"));
  }
  if (c.before == "theirs") {
    ASSERT_TRUE(MakeDirs(inst));
    ASSERT_TRUE(WriteFileBytes(foreign, "someone's notes"));
  }
  if (c.before == "file") {
    ASSERT_TRUE(WriteFileBytes(foreign, "a file"));
  }

  const HostResult r = Make(c.force ? std::vector<std::string>{"--force"}
                                    : std::vector<std::string>{});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  if (c.exitCode == 0) {
    EXPECT_TRUE(FileExists(inst + "/.skyquill-mkinstall"));
    EXPECT_TRUE(FileExists(inst + "/lumo_account.json"));
    EXPECT_FALSE(FileExists(inst + "/notes.txt"));
  } else {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "skyquill-mkinstall: " + inst +
                         " exists and is not an installation this tool made; "
                         "choose another folder, or add --force to replace "
                         "it\n");
    EXPECT_NE(ReadFileBytes(foreign), "");
    EXPECT_FALSE(FileExists(inst + "/.skyquill-mkinstall"));
    EXPECT_FALSE(FileExists(dir_ / "state.json"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MkinstallFolderTest,
    ::testing::Values(FolderCase{"Missing", "", false, 0},
                      FolderCase{"Empty", "empty", false, 0},
                      FolderCase{"ItsOwn", "ours", false, 0},
                      FolderCase{"SomeoneElses", "theirs", false, 1},
                      FolderCase{"SomeoneElsesForced", "theirs", true, 0},
                      FolderCase{"AFile", "file", false, 1},
                      FolderCase{"AFileForced", "file", true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skyquill::test
