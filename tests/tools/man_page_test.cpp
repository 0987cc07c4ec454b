// SPDX-License-Identifier: Apache-2.0
// Each tool's manual page (man/<tool>.1, roff) renders without a warning and
// names every option the tool's --help lists, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "build_paths.h"
#include "host_process.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

// Checks each tool's manual page in two ways. One test renders it with man and takes any output on
// standard error as a failure; the other gathers the long options from the tool's --help and looks
// for each in the roff source. Page() finds that source in the source tree, so nothing has to be
// installed but man itself.
class ManPageTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Page() const {
    return std::string(SKYQUILL_SOURCE_DIR) + "/man/" + GetParam() + ".1";
  }
};

TEST_P(ManPageTest, RendersWithoutAWarning) {
  ASSERT_TRUE(FileExists(Page())) << Page();
  ASSERT_TRUE(FileExists("/usr/bin/man"))
      << "man-db is not installed (scripts/install-deps)";
  // -l takes a file instead of searching the installed manuals. Width, locale and pager are fixed
  // so the result does not hang on the caller's terminal.
  const HostResult r = RunProgram(
      "/usr/bin/man", {"--warnings", "-E", "UTF-8", "-l", "-Tutf8", Page()},
      {{"MANWIDTH", "80"},
       {"LC_ALL", "C.UTF-8"},
       {"MANPAGER", "cat"},
       {"PAGER", "cat"}});
  EXPECT_EQ(r.exitCode, 0);
  // A warning need not change the exit code, so standard error is checked as well.
  EXPECT_EQ(r.err, "");
  // The header line (the section names come out in bold).
  EXPECT_NE(r.out.find("User Commands"), std::string::npos) << r.out;
}

TEST_P(ManPageTest, NamesEveryOptionOfTheHelp) {
  const HostResult help = RunProgram(BinDir() + "/" + GetParam(), {"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::string page = ReadFileBytes(Page());
  const std::regex option("--([a-z][a-z0-9-]*)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
       it != std::sregex_iterator(); ++it) {
    // Group 1 leaves out the dashes, and the set drops repeats.
    names.insert((*it)[1]);
  }
  // Without a minimum, help text that the pattern no longer matches would leave the loop empty and
  // the test passing.
  EXPECT_GE(names.size(), 3u) << help.out;
  for (const std::string& name : names) {
    // The page is searched unrendered, where hyphens are escaped: key-file is looked up as
    // \-\-key\-file.
    std::string roff = "\\-\\-";
    for (char c : name)
      roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(roff), std::string::npos)
        << Page() << " does not name --" << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ManPageTest,
                         ::testing::Values("skyquill-print",
                                           "skyquill-mkinstall",
                                           "skyquill-credtool",
                                           "skyquill-cloud"),
                         [](const auto& info) {
                           // Test names may not hold a hyphen, so "skyquill-print" becomes
                           // "print".
                           std::string name = info.param;
                           return name.substr(name.find('-') + 1);
                         });

}  // namespace
}  // namespace skyquill::test
