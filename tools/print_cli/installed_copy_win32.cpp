// SPDX-License-Identifier: Apache-2.0
// On Windows a host installation is run from its own folder.
#include "installed_copy.h"

namespace skyquill::print_cli {

std::string RunInstalledCopy(const std::string& program,
                             const std::vector<std::string>&,
                             const std::map<std::string, std::string>&) {
  return "cannot run " + program +
         " from here on Windows; run the copy in the installation folder";
}

}  // namespace skyquill::print_cli
