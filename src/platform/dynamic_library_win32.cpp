// SPDX-License-Identifier: Apache-2.0
// DLLs through LoadLibraryW: a full path loads exactly that file, and its own
// dependencies come from the executable's folder first.
#include "platform/dynamic_library.h"

#include <windows.h>

namespace skyquill::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::wstring& path) {
  if (path.empty()) return nullptr;
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module));
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), name));
}

bool PinModuleOf(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_PIN,
                            static_cast<LPCWSTR>(address), &module) != 0;
}

std::wstring LibraryFileName(const std::wstring& windowsName) {
  return windowsName;
}

}  // namespace skyquill::platform
