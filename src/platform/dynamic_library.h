// SPDX-License-Identifier: Apache-2.0
// Loading a shared library by path and looking up its entry points.
#pragma once

#include <memory>
#include <string>

namespace skyquill::platform {

class DynamicLibrary {
 public:
  // Null when the library cannot be loaded.
  static std::unique_ptr<DynamicLibrary> Load(const std::wstring& path);

  ~DynamicLibrary();  // frees the library
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Null when the entry point is not exported.
  void* Symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// Keeps the module that holds `address` (a function of it) mapped until the
// process ends, whatever its loader later asks. True when it is kept, also
// for the executable itself, which is never unmapped.
bool PinModuleOf(const void* address);

// The file name under which a library named in Windows form
// ("VIRorudovEvu.dll") is installed on this platform ("libVIRorudovEvu.so").
std::wstring LibraryFileName(const std::wstring& windowsName);

}  // namespace skyquill::platform
