// SPDX-License-Identifier: Apache-2.0
// Paths in an installation hold no line break (the layout makes them), so a
// line is a variable.
#include "host_environment.h"

#include <sstream>

namespace skyquill::tools {

std::string FormatHostEnvironment(
    const std::map<std::string, std::string>& env) {
  std::string text;
  for (const auto& [name, value] : env) text += name + "=" + value + "\n";
  return text;
}

std::map<std::string, std::string> ParseHostEnvironment(
    const std::string& text) {
  std::map<std::string, std::string> env;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    env[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return env;
}

}  // namespace skyquill::tools
