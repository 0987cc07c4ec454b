// SPDX-License-Identifier: Apache-2.0
// Shared libraries through dlopen; symbols stay local to the loaded library
// so a host's copy never interposes on ours.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cwctype>

#include "platform/code_page.h"

namespace skyquill::platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::wstring& path) {
  if (path.empty()) return nullptr;
  void* handle = dlopen(WideToNarrow(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return dlsym(handle_, name);
}

bool PinModuleOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return false;
  }
  // The executable's own entry has no name; it stays mapped anyway.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return true;
  // Sets the no-delete mark on the loaded object; the reference it takes is
  // never given back.
  return dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

std::wstring LibraryFileName(const std::wstring& windowsName) {
  std::wstring base = windowsName;
  if (base.size() >= 4) {
    std::wstring suffix = base.substr(base.size() - 4);
    for (auto& c : suffix) c = static_cast<wchar_t>(towlower(c));
    if (suffix == L".dll") base.resize(base.size() - 4);
  }
  return L"lib" + base + L".so";
}

}  // namespace skyquill::platform
