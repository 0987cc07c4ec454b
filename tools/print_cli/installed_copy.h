// SPDX-License-Identifier: Apache-2.0
// skyquill-print run from anywhere (the packaged one on PATH) prints through
// an installation folder by starting the copy of itself that lies there: the
// library reads its configuration beside the host executable.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace skyquill::print_cli {

// The environment variable that names the installation when --installation
// is not given.
inline constexpr char kInstallationVariable[] = "SKYQUILL_INSTALLATION";

// Runs `program` with `args` (args[0] included) and `env` added to this
// process's environment, in place of this process. Returns only on failure,
// with the reason.
std::string RunInstalledCopy(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env);

}  // namespace skyquill::print_cli
