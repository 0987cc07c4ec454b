// SPDX-License-Identifier: Apache-2.0
// getopt_long behind a table of options, so every tool answers --help,
// --version and mistakes the same way.
#include "option_parser.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "skyquill_version.h"

namespace skyquill::tools {
namespace {

// Values getopt_long hands back for the two options every tool has, and the
// base of those for long-only table options; all above any char.
constexpr int kHelpValue = 'h';
// 0x100 is one past the largest unsigned char, so this value cannot collide with a short option's
// letter. Long-only table entries follow from 0x101 by index: entry 3 gets 0x104.
constexpr int kVersionValue = 0x100;
constexpr int kFirstTableValue = 0x101;

// "-x" or "--x..." and not a negative number: what a person meant as the
// next option, not as a value.
bool LooksLikeOption(const char* text) {
  // A lone "-" and "-5" pass as values, while "-v", "--" and "--out" count as options.
  return text[0] == '-' && text[1] != '\0' &&
         (text[1] == '-' || std::isalpha(static_cast<unsigned char>(text[1])));
}

// Breaks each line of `text` longer than `width` at spaces; lines after the
// first of the result start with `indent` spaces.
std::string Wrapped(const std::string& text, size_t indent, size_t width) {
  std::string out;
  size_t begin = 0;
  bool first = true;
  // The <= gives empty text one pass and keeps an empty last line after a trailing line break. The
  // loop ends once begin is past the size.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    // At least 1, because the unsigned subtraction would wrap around when the indent reaches the
    // width.
    const size_t room = width > indent ? width - indent : 1;
    while (true) {
      if (!first) out += "\n" + std::string(indent, ' ');
      first = false;
      if (line.size() <= room) {
        out += line;
        break;
      }
      // A space exactly at `room` still counts, since the piece before it just fits. With room 7,
      // "aaa bbb ccc" is cut at index 7 into "aaa bbb" and "ccc".
      size_t cut = line.rfind(' ', room);
      // No usable space within the room: cut at the next one after it, so a long word sticks out
      // instead of being split.
      if (cut == std::string::npos || cut == 0) cut = line.find(' ', room);
      if (cut == std::string::npos) {
        out += line;
        break;
      }
      out += line.substr(0, cut);
      line = line.substr(cut + 1);
    }
    begin = end + 1;
  }
  return out;
}

std::string Synopsis(const OptionEntry& o) {
  std::string text = "--" + o.name;
  if (!o.valueName.empty()) text += " " + o.valueName;
  return text;
}

}  // namespace

const char* ProjectVersion() { return SKYQUILL_PROJECT_VERSION; }

OptionParser::OptionParser(ToolCommandLine tool) : tool_(std::move(tool)) {}

bool OptionParser::Has(const std::string& name) const {
  return values_.count(name) != 0;
}

std::string OptionParser::Value(const std::string& name,
                                const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

int OptionParser::Fail(std::ostream& err, const std::string& message) const {
  err << tool_.program << ": " << message << "\nTry '" << tool_.program
      << " --help' for the options.\n";
  return kUsageError;
}

void OptionParser::WriteUsage(std::ostream& out) const {
  out << "Usage: " << tool_.program;
  for (const OptionEntry& o : tool_.options) {
    if (o.required) out << " " << Synopsis(o);
  }
  out << " [OPTIONS]";
  if (!tool_.operands.empty()) out << " " << tool_.operands;
  out << "\n";
  if (!tool_.description.empty()) {
    out << Wrapped(tool_.description, 0, kHelpColumns) << "\n";
  }

  std::vector<std::pair<std::string, std::string>> rows;
  for (const OptionEntry& o : tool_.options) {
    // Four blanks take the place of "-x, ", so the long names line up in one column.
    std::string left = o.shortName ? std::string("-") + o.shortName + ", "
                                   : std::string("    ");
    rows.emplace_back(left + Synopsis(o),
                      o.help + (o.required ? " (required)" : ""));
  }
  rows.emplace_back("-h, --help", "show this text and exit");
  rows.emplace_back("    --version", "show the version and exit");
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  out << "\nOptions:\n";
  // Two blanks before the option, the widest left part, then a gap of two. With a widest part of
  // 20 the help starts at column 24, and wrapped help lines are indented to the same place.
  const size_t helpColumn = 2 + width + 2;
  for (const auto& row : rows) {
    out << "  " << row.first << std::string(width - row.first.size() + 2, ' ')
        << Wrapped(row.second, helpColumn, kHelpColumns) << "\n";
  }
  if (!tool_.epilogue.empty()) {
    out << "\n" << Wrapped(tool_.epilogue, 0, kHelpColumns) << "\n";
  }
}

// Returns -1 when the tool should go on, 0 after help or version was written, and kUsageError
// after a mistake. Options are stored as they are met, so after a mistake values_ may hold those
// that came before it.
int OptionParser::Parse(int argc, char** argv, std::ostream& out,
                        std::ostream& err) {
  values_.clear();
  operands_.clear();

  std::vector<option> longOptions;
  // Leading ':' makes a missing value its own answer, apart from an unknown
  // option.
  std::string shortOptions = ":h";
  for (size_t i = 0; i < tool_.options.size(); ++i) {
    const OptionEntry& o = tool_.options[i];
    const int value =
        o.shortName ? o.shortName : kFirstTableValue + static_cast<int>(i);
    // The entries point into the names held by tool_, which must not change while getopt_long
    // runs.
    longOptions.push_back({o.name.c_str(),
                           o.valueName.empty() ? no_argument : required_argument,
                           nullptr, value});
    if (o.shortName) {
      shortOptions += o.shortName;
      if (!o.valueName.empty()) shortOptions += ':';
    }
  }
  // The common options come after the table's own, which keeps the indexes of both lists equal for
  // byValue.
  longOptions.push_back({"help", no_argument, nullptr, kHelpValue});
  longOptions.push_back({"version", no_argument, nullptr, kVersionValue});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // longOptions[i] was made from tool_.options[i].
  auto byValue = [&](int value) -> const OptionEntry* {
    for (size_t i = 0; i < tool_.options.size(); ++i) {
      if (longOptions[i].val == value) return &tool_.options[i];
    }
    return nullptr;
  };

  // getopt keeps its place in globals: 0 starts a fresh scan.
  optind = 0;
  // Silences getopt's own messages; Fail words them instead.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(),
                          nullptr)) != -1) {
    const std::string given = argv[optind - 1] ? argv[optind - 1] : "";
    if (c == kHelpValue) {
      // Answers at once, before the required options are checked, so --help works on its own.
      WriteUsage(out);
      return 0;
    }
    if (c == kVersionValue) {
      out << tool_.program << " (Skyquill) " << ProjectVersion() << "\n";
      return 0;
    }
    if (c == ':') {
      // For a missing value, optopt holds the option's `val`, which leads back to its table entry
      // for long and short forms alike.
      const OptionEntry* o = byValue(optopt);
      return Fail(err, (o ? "--" + o->name : given) + " needs a value" +
                           (o ? " (" + Synopsis(*o) + ")" : ""));
    }
    if (c == '?') {
      // Three mistakes arrive as '?'. A flag given a value, such as "--force=1", sets optopt to
      // the flag's `val`; an unknown short option sets it to the letter; an unknown long name
      // leaves it 0.
      const OptionEntry* o = optopt ? byValue(optopt) : nullptr;
      if (o != nullptr && o->valueName.empty()) {
        return Fail(err, "--" + o->name + " takes no value");
      }
      if (optopt && given.rfind("--", 0) != 0) {
        return Fail(err, std::string("unknown option -") +
                             static_cast<char>(optopt));
      }
      return Fail(err, "unknown option " + given.substr(0, given.find('=')));
    }
    const OptionEntry* o = byValue(c);
    if (o == nullptr) return Fail(err, "unknown option " + given);
    // A value in an argument of its own: argv[optind - 1] is the value and
    // the option was typed just before it.
    const bool separateValue = !o->valueName.empty() && optarg != nullptr &&
                               optind >= 2 && argv[optind - 1] == optarg;
    const std::string typed = separateValue ? argv[optind - 2] : given;
    // getopt_long accepts any unambiguous beginning of a long name; these options refuse that. For
    // an option named output, "--out=x" has its '=' at 5, so substr(2, 3) gives "out", which
    // differs. Without '=' the count is huge and substr takes the whole rest.
    if (o->wholeNameOnly && typed.rfind("--", 0) == 0 &&
        typed.substr(2, typed.find('=') - 2) != o->name) {
      return Fail(err, typed.substr(0, typed.find('=')) +
                           " is not a whole option name; write --" + o->name);
    }
    // getopt_long takes the next argument as the value whatever it looks like, so "--out --force"
    // would swallow the flag. "--out=--force" is let through, because its value is not a separate
    // argument.
    if (separateValue && LooksLikeOption(optarg)) {
      return Fail(err, "--" + o->name + " needs a value, and " + optarg +
                           " is an option (write --" + o->name +
                           "=VALUE for a value that begins with -)");
    }
    // A repeated option keeps its last value. A flag is stored as an empty string, so Has finds it
    // and Value returns that string, not the fallback.
    values_[o->name] = o->valueName.empty() ? std::string() : optarg;
  }
  // By default GNU getopt_long moves operands behind the options within argv, so those typed
  // between options are collected here too.
  for (int i = optind; i < argc; ++i) operands_.push_back(argv[i]);

  for (const OptionEntry& o : tool_.options) {
    if (o.required && !Has(o.name)) {
      return Fail(err, Synopsis(o) + " is required");
    }
  }
  if (operands_.size() < tool_.minOperands) {
    return Fail(err, tool_.operands.empty() ? std::string("an operand is missing")
                                            : tool_.operands + " is missing");
  }
  if (operands_.size() > tool_.maxOperands) {
    // The index names the first surplus operand: with a maximum of 1, "a b c" reports b. The size
    // check above keeps it in range.
    return Fail(err, "unexpected argument " + operands_[tool_.maxOperands]);
  }
  return -1;
}

}  // namespace skyquill::tools
