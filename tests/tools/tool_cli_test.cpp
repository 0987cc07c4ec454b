// SPDX-License-Identifier: Apache-2.0
// The four programs answer their command line the same way: help on
// standard output with status 0, the project version, mistakes on standard
// error with status 2, required options required, and --opt=value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_paths.h"
#include "host_process.h"
#include "skyquill_build_settings.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

// Runs the built programs as real processes and checks their exit status, both output streams and
// the files they leave. The parameterised tests put each ToolCase through the same questions:
// help, version, an unknown option, a missing required option and a missing value. The tests after
// them run each tool once with --opt=value, then check which credential texts the credential tool
// refuses. Files go into a scratch folder made for each test that needs one.
struct ToolCase {
  const char* program;
  std::vector<std::string> options;  // every option the help must list
  // A line that lacks a required option, and what the tool says about it.
  std::vector<std::string> missingRequired;
  std::string missingSaid;
};

// GoogleTest finds this by its name and the type's namespace, and shows the program's name for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.program; }

// The = form of each tool's options, checked by what the tool then did.
struct EqualsForm {
  std::vector<std::string> args;
  std::string input;  // standard input
  int exitCode;
  std::string madeFile;   // relative to the scratch folder; "" for none
  std::string saidOnErr;  // "" for nothing
};

// Each test in this class runs once for every ToolCase listed below. Run gives the tool an empty
// standard input unless a test passes some.
class ToolCommandLineTest : public ::testing::TestWithParam<ToolCase> {
 protected:
  std::string Program() const { return BinDir() + "/" + GetParam().program; }
  HostResult Run(const std::vector<std::string>& args,
                 const std::string& input = {}) const {
    return RunProgramWithInput(Program(), args, input);
  }
};

TEST_P(ToolCommandLineTest, HelpListsEveryOptionOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const HostResult r = Run({help});
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    // Position 0 means the usage line comes first, with nothing printed before it.
    EXPECT_EQ(r.out.find(std::string("Usage: ") + GetParam().program + " "), 0u)
        << r.out;
    for (const std::string& option : GetParam().options) {
      // The blank after the name keeps a longer option from passing for a shorter one:
      // "--state-out" does not satisfy "--state ".
      EXPECT_NE(r.out.find("--" + option + " "), std::string::npos)
          << option << " is not in\n"
          << r.out;
    }
  }
}

// A terminal of 80 columns shows every line of the help whole.
TEST_P(ToolCommandLineTest, HelpFitsEightyColumns) {
  const HostResult r = Run({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  size_t begin = 0;
  while (begin < r.out.size()) {
    // On a last line without a newline, find returns npos and min brings it back to the end of the
    // text; begin then passes that end and the loop stops.
    const size_t end = std::min(r.out.find('\n', begin), r.out.size());
    EXPECT_LE(end - begin, 80u) << r.out.substr(begin, end - begin);
    // A tab counts as one character above but can fill several columns, so the width check holds
    // only without tabs.
    EXPECT_EQ(r.out.substr(begin, end - begin).find('\t'), std::string::npos);
    begin = end + 1;
  }
}

TEST_P(ToolCommandLineTest, VersionIsTheProjectVersion) {
  const HostResult r = Run({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(GetParam().program) + " (Skyquill) " +
                       SKYQUILL_EXPECTED_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(ToolCommandLineTest, UnknownOptionIsAUsageErrorOnStandardError) {
  // The tools' required options are missing too, but the unknown one is what gets reported, and
  // without its "=1".
  const HostResult r = Run({"--no-such-option=1"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(GetParam().program) +
                       ": unknown option --no-such-option\nTry '" +
                       GetParam().program + " --help' for the options.\n");
}

TEST_P(ToolCommandLineTest, AMissingRequiredOptionIsAUsageError) {
  TempDir dir;
  std::vector<std::string> args = GetParam().missingRequired;
  // "DIR" stands for a path in the scratch folder. Where it appears twice, both become the same
  // path.
  for (std::string& arg : args) {
    if (arg == "DIR") arg = dir / "x";
  }
  const HostResult r = Run(args);
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().missingSaid), std::string::npos) << r.err;
  // The refusal must come before the tool creates anything at the path it was given.
  EXPECT_FALSE(FileExists(dir / "x"));
}

TEST_P(ToolCommandLineTest, AnOptionWithoutItsValueIsAUsageError) {
  // Takes the first option of each list, so that one must be an option with a value; a flag such
  // as --force there would break this test.
  const HostResult r = Run({"--" + GetParam().options.front()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--" + GetParam().options.front() + " needs a value"),
            std::string::npos)
      << r.err;
}

// Each missingRequired line gives the tool something valid and leaves out the option its message
// names. For skyquill-cloud, --state is given and --pki is not, and the message names both.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolCommandLineTest,
    ::testing::Values(
        ToolCase{"skyquill-print",
                 {"product", "device", "printer", "job-req", "job-status",
                  "cancel", "timing", "installation"},
                 {"--device", "D", "DIR"},
                 "--product PRODUCT_ID is required"},
        ToolCase{"skyquill-credtool",
                 {"out", "key-file", "key-env", "no-pad", "any-text"},
                 {"--key-env", "HOME"},
                 "--out FILE is required"},
        ToolCase{"skyquill-mkinstall",
                 {"pki", "state-out", "host", "print-output", "key-file", "force"},
                 {"DIR", "--state-out", "DIR"},
                 "--pki PKIDIR is required"},
        ToolCase{"skyquill-cloud",
                 {"state", "pki", "make-pki", "bind-oauth", "bind-smarthome",
                  "bind-print", "quiet"},
                 {"--state", "DIR"},
                 "--state and --pki are required"}),
    [](const auto& info) {
      // Test names may not contain a dash, so the part after the first one is used: skyquill-print
      // becomes print.
      std::string name = info.param.program;
      return name.substr(name.find('-') + 1);
    });

TEST(ToolCommandLine, EveryToolTakesTheEqualsForm) {
  TempDir dir;
  ASSERT_TRUE(MakeDirs(dir / "folder"));
  ASSERT_TRUE(WriteFileBytes(dir / "key.hex", std::string(64, 'a')));
  // The rows share one scratch folder, so each uses paths of its own: the cloud makes pki, and the
  // installer is given pki2.
  const std::vector<std::pair<std::string, EqualsForm>> cases = {
      // Past the options, the file is looked at.
      {"skyquill-print",
       {{"--product=P", "--device=D", dir / "folder"}, "", 2, "",
        "folder is a folder"}},
      {"skyquill-credtool",
       {{"--key-file=" + dir / "key.hex", "--out=" + dir / "cred.dat"},
        "<c><qz27_key>p</qz27_key></c>", 0, "cred.dat", ""}},
      {"skyquill-cloud", {{"--make-pki=" + dir / "pki"}, "", 0, "pki/cacert.pem", ""}},
      {"skyquill-mkinstall",
       {{dir / "inst", "--pki=" + dir / "pki2", "--state-out=" + dir / "s.json",
         std::string("--key-file=") + SKYQUILL_CREDENTIAL_KEY_PATH},
        "", 0, "s.json", ""}},
  };
  for (const auto& [program, c] : cases) {
    const HostResult r = RunProgramWithInput(BinDir() + "/" + program, c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << program << "\n" << r.out << r.err;
    if (!c.madeFile.empty()) {
      EXPECT_TRUE(FileExists(dir / c.madeFile)) << program;
    }
    // An empty text demands silence on standard error, not just any output.
    if (c.saidOnErr.empty()) {
      EXPECT_EQ(r.err, "") << program;
    } else {
      EXPECT_NE(r.err.find(c.saidOnErr), std::string::npos) << program << r.err;
    }
  }
}

// A text the library would read no secret from is refused before anything
// is written; the reason never quotes the text.
TEST(CredentialTool, RefusesTextThatIsNoCredentialXml) {
  TempDir dir;
  const std::string out = dir / "cred.dat";
  const std::string tool = BinDir() + "/skyquill-credtool";
  const std::vector<std::string> key = {"--key-file",
                                        SKYQUILL_CREDENTIAL_KEY_PATH};
  // Three bytes more make 32, two blocks of 16. With --no-pad the input must bring its own
  // padding: 03 03 03 is valid, while 01 02 03 ends in a 3 that the bytes before it do not match.
  const std::string padded = "<c><qz27_key>p</qz27_key></c>";  // 29 bytes
  struct Case {
    std::string input;
    std::vector<std::string> extra;
    std::string refusal;  // "" when written
  };
  // The key must be a direct child of the root, so one nested in <x> does not count, while the
  // root's own name is free. --any-text lets through even text that is not XML.
  const std::vector<Case> cases = {
      {"secret-not-xml", {}, "it is not well-formed XML (line 1)"},
      {"<c><corvo_key>secret-open</corvo_key>", {},
       "it is not well-formed XML (line 1)"},
      {"<c/>", {}, "its root element has no <corvo_key> or <qz27_key> child"},
      {"<c><x><qz27_key>p</qz27_key></x></c>", {},
       "its root element has no <corvo_key> or <qz27_key> child"},
      {"<c><corvo_key></corvo_key></c>", {}, "its <corvo_key> is empty"},
      {"<c><qz27_key/></c>", {}, "its <qz27_key> is empty"},
      {padded + "\x01\x02\x03", {"--no-pad"}, "its pad bytes are not a valid pad"},
      {"<c><corvo_key>s</corvo_key></c>", {}, ""},
      {"<?xml version=\"1.0\"?>\n<any><x/><qz27_key>p</qz27_key></any>\n", {}, ""},
      {padded + "\x03\x03\x03", {"--no-pad"}, ""},
      {"secret-not-xml", {"--any-text"}, ""},
  };
  for (const Case& c : cases) {
    // Starts from a fresh copy for each case, so the extra options of one do not reach the next.
    std::vector<std::string> args = key;
    args.insert(args.end(), {"--out", out});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const HostResult r = RunProgramWithInput(tool, args, c.input);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.input << r.err;
      EXPECT_TRUE(FileExists(out)) << c.input;
    } else {
      EXPECT_EQ(r.exitCode, 1) << c.input;
      // A refused text gives status 1, not 2, since the command line itself is in order.
      EXPECT_EQ(r.err, "skyquill-credtool: standard input is no credential "
                       "XML: " + c.refusal + "\n");
      EXPECT_FALSE(FileExists(out)) << c.input;
    }
    // Several inputs contain the word "secret", so finding it in either stream means the tool has
    // quoted its input. This holds for accepted texts too.
    EXPECT_EQ((r.out + r.err).find("secret"), std::string::npos) << r.err;
    // Without this, the file of one accepted case would still be there to satisfy the check of the
    // next, even if that one wrote nothing.
    RemoveTree(out);
  }
}

// A file it cannot write is named with the reason.
TEST(CredentialTool, SaysWhyItCannotWrite) {
  TempDir dir;
  const HostResult r = RunProgramWithInput(
      BinDir() + "/skyquill-credtool",
      {"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH, "--out", dir / "absent/c.dat"},
      "<c><qz27_key>p</qz27_key></c>");
  // The command line is valid and the XML is accepted; the write fails because the folder "absent"
  // does not exist, so the status is 1 and the system's reason follows the path.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "skyquill-credtool: cannot write " + dir / "absent/c.dat" +
                       ": No such file or directory\n");
}

}  // namespace
}  // namespace skyquill::test
