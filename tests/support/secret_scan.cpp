// SPDX-License-Identifier: Apache-2.0
// Leak checks that never print what they look for.
#include "secret_scan.h"

#include <cctype>
#include <cstdio>

namespace skyquill::test {
namespace {

// The log writes a backslash as "\\", LF as "\n", CR as "\r".
std::string LogEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // One pass over the source text, so the backslashes added here are not escaped again.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string PercentEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminator: a slash (0x2F) becomes "%2F".
      // The unsigned loop variable keeps bytes above 127 to two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

::testing::AssertionResult ContainsNoSecret(
    const std::string& text, const std::vector<std::string>& secrets,
    const std::string& what) {
  for (size_t i = 0; i < secrets.size(); ++i) {
    const std::string& secret = secrets[i];
    // An empty string is found in any text, so without this skip it would fail every check.
    if (secret.empty()) continue;
    // Looks for the plain, log-escaped and percent-encoded spellings: "a/b" is sought as "a/b" and
    // "a%2Fb". The search is exact, so lower-case "%2f" does not match.
    for (const std::string& form :
         {secret, LogEscaped(secret), PercentEncoded(secret)}) {
      if (text.find(form) != std::string::npos) {
        return ::testing::AssertionFailure()
               << what << " holds secret #" << i << " (" << secret.size()
               << " bytes)";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameSecret(const std::string& actual,
                                      const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "secret texts differ (" << actual.size() << " vs "
         << expected.size() << " bytes)";
}

}  // namespace skyquill::test
