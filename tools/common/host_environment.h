// SPDX-License-Identifier: Apache-2.0
// The environment a host of an installation runs with, kept in the
// installation itself: skyquill-mkinstall writes it, skyquill-print
// --installation reads it before it starts the copy in that folder.
#pragma once

#include <map>
#include <string>

namespace skyquill::tools {

// The file's name inside the installation folder.
inline constexpr char kHostEnvironmentFile[] = "host_environment";

// One NAME=VALUE a line.
std::string FormatHostEnvironment(
    const std::map<std::string, std::string>& env);

// The variables of the file's text; a line without '=' or with an empty
// name is left out.
std::map<std::string, std::string> ParseHostEnvironment(
    const std::string& text);

}  // namespace skyquill::tools
