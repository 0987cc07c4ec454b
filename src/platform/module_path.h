// SPDX-License-Identifier: Apache-2.0
// The file a loaded module (executable or shared library) was loaded from.
#pragma once

#include <string>

namespace skyquill::platform {

// Full path of the module that holds `address` (code or data of it); empty
// when it cannot be told.
std::string ModulePathOf(const void* address);

}  // namespace skyquill::platform
