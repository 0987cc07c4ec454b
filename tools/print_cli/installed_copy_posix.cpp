// SPDX-License-Identifier: Apache-2.0
// execv: the copy takes over this process, its exit status is the tool's.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "installed_copy.h"

namespace skyquill::print_cli {

std::string RunInstalledCopy(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  // The copy must not start a copy again.
  ::unsetenv(kInstallationVariable);
  for (const auto& [name, value] : env) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return "cannot run " + program + ": " + std::strerror(errno);
}

}  // namespace skyquill::print_cli
