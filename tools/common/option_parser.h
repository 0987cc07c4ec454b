// SPDX-License-Identifier: Apache-2.0
// The command line of every Skyquill tool, parsed one way: GNU long options
// (--opt value and --opt=value), -h/--help on stdout with status 0, --version,
// and usage errors on stderr with status 2.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace skyquill::tools {

// Exit status of a command-line mistake, as Unix tools use it.
inline constexpr int kUsageError = 2;

struct OptionEntry {
  std::string name;       // long name, without the leading "--"
  char shortName = 0;     // 0: long form only
  std::string valueName;  // empty: a flag that takes no value
  std::string help;
  bool required = false;
  // Only the whole name is taken, never a unique prefix: for an option that
  // destroys, "--f" must not mean it.
  bool wholeNameOnly = false;
};

// Width --help fits in.
inline constexpr size_t kHelpColumns = 80;

struct ToolCommandLine {
  std::string program;      // e.g. "skyquill-print"
  std::string operands;     // shown after the options, e.g. "FILE"; may be empty
  size_t minOperands = 0;
  size_t maxOperands = 0;
  std::string description;  // one paragraph after the usage line
  std::vector<OptionEntry> options;
  std::string epilogue;     // closing text of --help, may be empty
};

class OptionParser {
 public:
  explicit OptionParser(ToolCommandLine tool);

  // Reads argv. Returns -1 when the tool should go on; otherwise the exit
  // status the tool should return at once (0 after --help or --version, 2
  // after a usage error, whose message is already on `err`). A value given
  // as the next argument that looks like an option ("--pki --force") is a
  // usage error; "--pki=--x" gives such a value on purpose.
  int Parse(int argc, char** argv, std::ostream& out, std::ostream& err);

  bool Has(const std::string& name) const;
  // The last value given for the option; `fallback` when it was not given.
  std::string Value(const std::string& name,
                    const std::string& fallback = {}) const;
  const std::vector<std::string>& Operands() const { return operands_; }

  // For rules the table cannot state (one of two options, a value's form):
  // writes "program: message" and a pointer to --help on `err`, returns 2.
  int Fail(std::ostream& err, const std::string& message) const;

  // The --help text, every line within kHelpColumns.
  void WriteUsage(std::ostream& out) const;

 private:
  ToolCommandLine tool_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

// The project version every tool reports, e.g. "0.1.0".
const char* ProjectVersion();

}  // namespace skyquill::tools
