// SPDX-License-Identifier: Apache-2.0
// Module paths through the loader's module list.
#include "platform/module_path.h"

#include <windows.h>

namespace skyquill::platform {

std::string ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  // No reference is taken: the caller's own code keeps the module loaded.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char*>(address), &module)) {
    return {};
  }
  char buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(module, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::string(buffer, length);
}

}  // namespace skyquill::platform
