// SPDX-License-Identifier: Apache-2.0
// Own header lines of a recorded request and their exact comparison.
#include "header_lines.h"

#include <strings.h>

#include <sstream>

namespace skyquill::test {
namespace {

// Upper and lower case count as equal, and the colon must directly follow the name: for "Host",
// "host: a" matches but "Hostname: a" does not. The size test comes first so that line[length] is
// in range.
bool HasName(const std::string& line, const char* name) {
  const size_t length = std::char_traits<char>::length(name);
  return line.size() > length && line[length] == ':' &&
         ::strncasecmp(line.data(), name, length) == 0;
}

// "Name:" or "Name: " as written, then the value's length.
std::string Masked(const std::string& line) {
  const size_t colon = line.find(':');
  // Without a colon the name cannot be told from the value, so only the size is shown.
  if (colon == std::string::npos) {
    return "<no colon, " + std::to_string(line.size()) + " bytes>";
  }
  // Spaces after the colon stay as written, so a spacing difference is visible: "A: xyz" becomes
  // "A: <3 bytes>".
  size_t valueAt = colon + 1;
  while (valueAt < line.size() && line[valueAt] == ' ') ++valueAt;
  return line.substr(0, valueAt) + "<" + std::to_string(line.size() - valueAt) +
         " bytes>";
}

std::string Listing(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out << "\n    " << i << ": " << Masked(lines[i]);
  }
  return out.str();
}

}  // namespace

std::vector<std::string> OwnHeaderLines(const cloud::RecordedRequest& request) {
  std::vector<std::string> own;
  for (const std::string& line : request.headerLines) {
    if (HasName(line, "Host") || HasName(line, "Content-Length") ||
        line == "Accept: */*") {
      continue;
    }
    own.push_back(line);
  }
  return own;
}

::testing::AssertionResult HeaderLinesAre(
    const cloud::RecordedRequest& request,
    const std::vector<std::string>& expected) {
  const std::vector<std::string> own = OwnHeaderLines(request);
  if (own == expected) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "header lines of " << request.method << " " << request.Path()
          << " differ";
  for (size_t i = 0; i < own.size() || i < expected.size(); ++i) {
    if (i >= own.size() || i >= expected.size() || own[i] != expected[i]) {
      failure << " (first at line " << i << ")";
      break;
    }
  }
  return failure << "\n  sent:" << Listing(own)
                 << "\n  expected:" << Listing(expected);
}

}  // namespace skyquill::test
