// SPDX-License-Identifier: Apache-2.0
// Creating the folder a file is to be written into.
#pragma once

#include <string>

namespace skyquill::platform {

// Creates the folder that holds `filePath`, with any missing parents (narrow
// path, either separator on Windows). True when it exists afterwards.
bool CreateFolderOfFile(const std::string& filePath);

}  // namespace skyquill::platform
