// SPDX-License-Identifier: Apache-2.0
// The tools' shared option parser on its own: what reaches the tool, and
// what is refused with status 2.
#include "option_parser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace skyquill::tools {
namespace {

// Runs the option parser in-process for a made-up tool that needs one value option and exactly one
// operand, and also knows an optional value, a flag and a flag that destroys. ParseInto builds an
// argv, calls Parse and keeps the status and both streams in a Parsed, whose parser the tests then
// ask for values and operands. A status of -1 lets the tool go on, 0 means help or version has
// answered, and kUsageError means the line was refused. The tests rely on the names and the order
// of the options here: the wrapping test changes options[1], the count.
ToolCommandLine TestTool() {
  return {"tool",
          "FILE",
          1,
          1,
          "Does a thing.",
          {{"name", 'n', "NAME", "a name", true},
           {"count", 0, "N", "a count"},
           {"flag", 'f', "", "a flag"},
           {"wipe", 0, "", "a flag that destroys", false, true}},
          "The end."};
}

// The parser stays beside the results, so a test can query it after the call or parse with it
// again. status means nothing until ParseInto has run.
struct Parsed {
  int status;
  std::string out;
  std::string err;
  OptionParser parser{TestTool()};
};

// Takes args by value because Parse wants writable char pointers. The strings are gone when this
// returns, so what a test reads from the parser later must not point into argv.
void ParseInto(Parsed& p, std::vector<std::string> args) {
  // The program name goes in before any pointer is taken, since an insert can move the strings.
  args.insert(args.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // Ends argv with a null, as main's is, but leaves it out of the count: {"--name", "a"} gives
  // argc 3 and four pointers.
  argv.push_back(nullptr);
  std::ostringstream out, err;
  p.status = p.parser.Parse(static_cast<int>(args.size()), argv.data(), out, err);
  p.out = out.str();
  p.err = err.str();
}

// One line that must parse, and what the parser must then answer.
struct Accepted {
  std::vector<std::string> args;
  std::string name;
  std::string count;  // "-" when not given
  bool flag;
  std::string file;
};

TEST(OptionParser, ReadsEveryFormOfAnOption) {
  // Each row gives --name and one operand, as the tool demands both. A value starts after the
  // first =, so --name=x=y yields x=y; --name= counts as given, with an empty value; and of two
  // --name options the last wins.
  const std::vector<Accepted> cases = {
      {{"--name", "a", "f.prn"}, "a", "-", false, "f.prn"},
      {{"--name=a", "f.prn"}, "a", "-", false, "f.prn"},
      {{"-n", "a", "f.prn"}, "a", "-", false, "f.prn"},
      {{"-na", "f.prn"}, "a", "-", false, "f.prn"},
      {{"--name=", "f.prn"}, "", "-", false, "f.prn"},
      {{"--name=x=y", "f.prn"}, "x=y", "-", false, "f.prn"},
      {{"f.prn", "--name", "a", "--flag"}, "a", "-", true, "f.prn"},
      {{"--name", "a", "--name", "b", "f.prn"}, "b", "-", false, "f.prn"},
      {{"--name", "a", "--count=3", "-f", "f.prn"}, "a", "3", true, "f.prn"},
      // After "--" an operand may begin with a dash.
      {{"--name", "a", "--", "-f"}, "a", "-", false, "-f"},
      // A value that begins with a dash, given on purpose, or a number.
      {{"--name=--flag", "f.prn"}, "--flag", "-", false, "f.prn"},
      {{"--name", "a", "--count", "-5", "f.prn"}, "a", "-5", false, "f.prn"},
      // A unique prefix stands for an option that destroys nothing.
      {{"--na", "a", "--fl", "f.prn"}, "a", "-", true, "f.prn"},
  };
  for (const Accepted& c : cases) {
    Parsed p;
    ParseInto(p, c.args);
    const std::string what = ::testing::PrintToString(c.args);
    // The values mean nothing after a refused line, so a wrong status ends the test here.
    ASSERT_EQ(p.status, -1) << what << p.err;
    EXPECT_EQ(p.out + p.err, "") << what;
    EXPECT_EQ(p.parser.Value("name"), c.name) << what;
    // The second argument is what Value returns for an option not given, which tells a missing
    // --count from one with a value.
    EXPECT_EQ(p.parser.Value("count", "-"), c.count) << what;
    EXPECT_EQ(p.parser.Has("flag"), c.flag) << what;
    EXPECT_EQ(p.parser.Operands(), std::vector<std::string>{c.file}) << what;
  }
}

TEST(OptionParser, RefusesMistakesOnStandardErrorWithStatus2) {
  // The texts leave out the closing "Try" line, which the loop adds. A lone -n is reported as
  // --name, while an option found in place of a value is quoted as typed, such as -f.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--name", "a", "--bogus", "f"}, "tool: unknown option --bogus\n"},
      {{"--name", "a", "--bogus=1", "f"}, "tool: unknown option --bogus\n"},
      {{"--name", "a", "-x", "f"}, "tool: unknown option -x\n"},
      {{"--name"}, "tool: --name needs a value (--name NAME)\n"},
      {{"f", "-n"}, "tool: --name needs a value (--name NAME)\n"},
      {{"--name", "a", "--flag=yes", "f"}, "tool: --flag takes no value\n"},
      {{"f"}, "tool: --name NAME is required\n"},
      {{"--name", "a"}, "tool: FILE is missing\n"},
      {{"--name", "a", "f", "g"}, "tool: unexpected argument g\n"},
      // The next option taken for a value would swallow it.
      {{"--name", "--flag", "f"},
       "tool: --name needs a value, and --flag is an option (write "
       "--name=VALUE for a value that begins with -)\n"},
      {{"-n", "-f", "f"},
       "tool: --name needs a value, and -f is an option (write "
       "--name=VALUE for a value that begins with -)\n"},
      {{"--name", "a", "--count", "--wipe", "f"},
       "tool: --count needs a value, and --wipe is an option (write "
       "--count=VALUE for a value that begins with -)\n"},
      // An option that destroys is taken by its whole name only.
      {{"--name", "a", "--wip", "f"},
       "tool: --wip is not a whole option name; write --wipe\n"},
      {{"--name", "a", "--w", "f"},
       "tool: --w is not a whole option name; write --wipe\n"},
  };
  for (const auto& [args, said] : cases) {
    Parsed p;
    ParseInto(p, args);
    const std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(p.status, kUsageError) << what;
    EXPECT_EQ(p.out, "") << what;
    // The whole stream is compared, so a second complaint about the same line would fail too.
    EXPECT_EQ(p.err, said + "Try 'tool --help' for the options.\n") << what;
  }
}

TEST(OptionParser, HelpListsEveryOptionOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    Parsed p;
    // Help answers before the rest of the line is looked at.
    ParseInto(p, {help, "--bogus"});
    EXPECT_EQ(p.status, 0) << help << p.err;
    EXPECT_EQ(p.err, "");
    // Position 0 means the help starts with this. The required option is spelled out in the usage
    // line; the others are covered by [OPTIONS].
    EXPECT_EQ(p.out.find("Usage: tool --name NAME [OPTIONS] FILE\nDoes a thing.\n"),
              0u)
        << p.out;
    // Options without a short letter are indented so that the long names line up. --help and
    // --version are not in TestTool; the parser adds them.
    for (const char* line :
         {"  -n, --name NAME  a name (required)\n", "      --count N    a count\n",
          "  -f, --flag       a flag\n", "  -h, --help       show this text and exit\n",
          "      --version    show the version and exit\n", "\nThe end.\n"}) {
      EXPECT_NE(p.out.find(line), std::string::npos) << line << p.out;
    }
  }
}

// The counterpart of the refused --wip and --w: spelled in full, the same option goes through.
TEST(OptionParser, TakesADestructiveOptionByItsWholeName) {
  Parsed p;
  ParseInto(p, {"--name", "a", "--wipe", "f"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_TRUE(p.parser.Has("wipe"));
}

TEST(OptionParser, HelpKeepsWithinTheColumnsAndWrapsUnderItsColumn) {
  ToolCommandLine tool = TestTool();
  std::string words;
  // The words are numbered from word0 to word39, so one that is lost, doubled or out of order
  // shows in the comparison.
  for (int i = 0; i < 40; ++i) words += (i ? " word" : "word") + std::to_string(i);
  tool.description = words;
  tool.options[1].help = words;
  OptionParser parser(tool);
  std::ostringstream out;
  parser.WriteUsage(out);
  std::istringstream lines(out.str());
  std::string line;
  std::string description;
  std::string help;
  // Undoes the wrapping: the lines of each text are joined again with single spaces, which must
  // give back the original words.
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), kHelpColumns) << line;
    // Lines of the description start in the first column, and help lines are indented, so this
    // picks out the description alone.
    if (line.rfind("word", 0) == 0) description += (description.empty() ? "" : " ") + line;
    // The help goes on under its own column, past the option's name.
    if (line.rfind("      --count N    ", 0) == 0) help = line.substr(19);
    // Continuation lines have 19 blanks, the width of "      --count N    " (6 + 9 + 4). The first
    // help line does not match, as its option name stands there.
    if (!help.empty() && line.rfind("                   word", 0) == 0) {
      help += " " + line.substr(19);
    }
  }
  EXPECT_EQ(description, words);
  EXPECT_EQ(help, words);
}

// --name and FILE are missing here, yet the status is 0: the version is answered without asking
// for what is required.
TEST(OptionParser, VersionIsTheProjectsOnStandardOutput) {
  Parsed p;
  ParseInto(p, {"--version"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, std::string("tool (Skyquill) ") + SKYQUILL_EXPECTED_VERSION + "\n");
  EXPECT_EQ(p.err, "");
}

// A second Parse must forget the first. If "one" were kept, "two" would be an operand too many for
// a tool that takes one.
TEST(OptionParser, ParsesAgainFromTheStart) {
  Parsed first;
  ParseInto(first, {"--name", "a", "one"});
  ASSERT_EQ(first.status, -1);
  ParseInto(first, {"--name", "b", "two"});
  ASSERT_EQ(first.status, -1) << first.err;
  EXPECT_EQ(first.parser.Value("name"), "b");
  EXPECT_EQ(first.parser.Operands(), std::vector<std::string>{"two"});
}

}  // namespace
}  // namespace skyquill::tools
