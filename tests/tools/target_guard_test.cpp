// SPDX-License-Identifier: Apache-2.0
// What skyquill-mkinstall may replace, decided on paths alone: nothing is
// removed here, so the root and other system places can be asked about
// safely.
#include "target_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "key_source.h"
#include "temp_dir.h"

namespace skyquill::install {
namespace {

namespace fs = std::filesystem;

// Asks where an installation may be laid out and which key file is used. The fixture builds a
// scratch tree and names in TargetFacts the folders to protect; each case then passes its operand
// through Expand and NormalisedTarget to TargetRefusal, which returns a reason or an empty text.
// Force lifts the refusal for foreign folders and plain files, but not for protected places. The
// key test is separate and passes the option, the variable and the system path as arguments, so
// the real environment plays no part.
struct GuardCase {
  std::string operand;  // "T" stands for the test's folder
  bool force;
  std::string refusal;  // part of the refusal; "" when allowed
};

class TargetGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir :
         {"home", "tools/bin", "work/here", "empty", "ours", "theirs"}) {
      ASSERT_TRUE(test::MakeDirs(t_ / dir));
    }
    // The marker file makes "ours" count as an installation; "theirs" has files but no marker and
    // so needs --force.
    ASSERT_TRUE(
        test::WriteFileBytes(t_ / (std::string("ours/") + kMarkerFile), "x"));
    ASSERT_TRUE(test::WriteFileBytes(t_ / "ours/config.xml", "x"));
    ASSERT_TRUE(test::WriteFileBytes(t_ / "theirs/notes.txt", "x"));
    ASSERT_TRUE(test::WriteFileBytes(t_ / "file", "x"));
    ASSERT_TRUE(test::WriteFileBytes(t_ / "empty-file", ""));
    ASSERT_EQ(::mkfifo((t_ / "fifo").c_str(), 0600), 0);
    // A link to the home folder must be refused like the folder itself, so the guard has to follow
    // links.
    ASSERT_EQ(::symlink((t_ / "home").c_str(), (t_ / "link").c_str()), 0);
    // The facts name inner folders on purpose: their parents T/tools and T/work must be refused as
    // well, because they hold them.
    facts_.ownBinaryDir = t_ / "tools/bin";
    facts_.workingDir = t_ / "work/here";
    facts_.homes = {t_ / "home"};
  }

  // Replaces a T at the very start only. The expected refusals go through it too, so "T/file is a
  // file" becomes the full path.
  std::string Expand(const std::string& operand) const {
    std::string out = operand;
    if (out.rfind("T", 0) == 0) out.replace(0, 1, t_.Path());
    return out;
  }

  test::TempDir t_;
  TargetFacts facts_;
};

TEST_F(TargetGuardTest,
       RefusesSystemPlacesEvenWhenForcedAndForeignOnesUnlessForced) {
  // As many ".." as the test folder is deep lead to the root.
  std::string up = "T";
  // Adds one ".." for each folder in the path: a test folder /tmp/x gives T/../.., which is the
  // root. relative_path leaves out the leading slash, which would otherwise count as one more.
  for (const auto& element : fs::path(t_.Path()).relative_path()) {
    (void)element;
    up += "/..";
  }
  // Protection covers a folder and what holds it, not what lies below: T/tools/bin/sibling and
  // T/work/here/below are allowed.
  const std::vector<GuardCase> cases = {
      {"/", true, "refusing to lay out /: a system folder"},
      {"/.", true, "refusing to lay out /: a system folder"},
      {"//", true, "a system folder"},
      {up, true, "refusing to lay out /: a system folder"},
      {up + "/usr", true, "refusing to lay out /usr: a system folder"},
      {"/tmp/", true, "refusing to lay out /tmp: a system folder"},
      {"T/home", true, "it is or holds a home folder"},
      {"T/link", true, "it is or holds a home folder"},
      {"T", true, "it is or holds a home folder"},
      {"T/tools", true, "it is or holds the folder of this tool"},
      {"T/tools/bin/.", true, "it is or holds the folder of this tool"},
      {"T/work", true, "it is or holds the current directory"},
      {"T/work/here", true, "it is or holds the current directory"},
      {"T/fifo", true, "neither a folder nor a file"},
      {"", true, "cannot tell where the folder is"},
      {"T/theirs", false, " exists and is not an installation this tool made"},
      {"T/empty/../theirs", false,
       "T/theirs exists and is not an installation"},
      {"T/file", false,
       "T/file is a file; choose another folder, or add --force"},
      {"T/empty-file", false, "T/empty-file is a file"},
      // Allowed.
      {"T/new", false, ""},
      {"T/new/deeper", false, ""},
      {"T/empty", false, ""},
      {"T/ours", false, ""},
      {"T/theirs", true, ""},
      {"T/file", true, ""},
      {"T/tools/bin/sibling", true, ""},
      {"T/work/here/below", true, ""},
  };
  for (const GuardCase& c : cases) {
    // The target is normalised before it is judged, so T/empty/../theirs is treated, and named, as
    // T/theirs.
    const fs::path target = NormalisedTarget(Expand(c.operand));
    const std::string refusal = TargetRefusal(target, facts_, c.force);
    const std::string what = c.operand + (c.force ? " --force" : "");
    // An allowed case needs its own check, since searching for an empty text succeeds in any
    // refusal.
    if (c.refusal.empty()) {
      EXPECT_EQ(refusal, "") << what;
    } else {
      EXPECT_NE(refusal.find(Expand(c.refusal)), std::string::npos)
          << what << ": " << refusal;
    }
  }
}

TEST(KeySource, TheOptionThenTheVariableThenTheSystemFile) {
  test::TempDir dir;
  const std::string system = dir / "credential.key";
  ASSERT_TRUE(test::WriteFileBytes(system, std::string(64, 'a')));
  struct Case {
    std::string option;
    const char* variable;
    std::string systemFile;
    std::string path;
    std::string from;
  };
  // The option and the variable win without a look at whether their file exists, and a variable
  // set to nothing counts as unset. The system file is different: when it is absent, both path and
  // from stay empty.
  const std::vector<Case> cases = {
      {"/k/opt", "/k/env", system, "/k/opt", "--key-file"},
      {"", "/k/env", system, "/k/env", "$SKYQUILL_CREDENTIAL_KEY_FILE"},
      {"", "", system, system, "the system key file"},
      {"", nullptr, system, system, "the system key file"},
      {"", nullptr, dir / "absent.key", "", ""},
      {"", nullptr, "", "", ""},
  };
  for (const Case& c : cases) {
    const KeySource source = FindKeySource(c.option, c.variable, c.systemFile);
    EXPECT_EQ(source.path, c.path)
        << c.option << " " << (c.variable ? c.variable : "(unset)");
    EXPECT_EQ(source.from, c.from);
  }
}

}  // namespace
}  // namespace skyquill::install
