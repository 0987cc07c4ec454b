// SPDX-License-Identifier: Apache-2.0
// Module paths through the dynamic linker.
#include "platform/module_path.h"

#include <dlfcn.h>

namespace skyquill::platform {

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace skyquill::platform
