// SPDX-License-Identifier: Apache-2.0
// The executable's path from the process's own module and the shell's path
// arithmetic, with the 260-character limit the installation layout assumes.
#include "platform/exe_path.h"

#include <windows.h>
// After windows.h: pathcch.h needs its types.
#include <pathcch.h>
#include <shlwapi.h>

#include "platform/exe_path_override.h"

namespace skyquill::platform {

std::string ExecutablePathA() {
  std::string path;
  if (ExecutablePathOverride(path)) {
    return path.size() + 1 > kMaxPath ? std::string() : path;
  }
  char buffer[kMaxPath] = {};
  // A null module is the process's executable, never this library.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, kMaxPath);
  if (length == 0 || length >= kMaxPath) return {};
  return std::string(buffer, length);
}

std::wstring ExecutablePathW() {
  std::string narrow;
  if (ExecutablePathOverride(narrow)) {
    const int count = MultiByteToWideChar(
        CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    if (count <= 0 || static_cast<size_t>(count) + 1 > kMaxPath) return {};
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(),
                        static_cast<int>(narrow.size()), &wide[0], count);
    return wide;
  }
  wchar_t buffer[kMaxPath] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kMaxPath);
  if (length == 0 || length >= kMaxPath) return {};
  return std::wstring(buffer, length);
}

bool RemoveFileSpec(std::string& path) {
  if (path.empty() || path.size() + 1 > kMaxPath) return false;
  char buffer[kMaxPath] = {};
  path.copy(buffer, path.size());
  if (!PathRemoveFileSpecA(buffer)) return false;
  path = buffer;
  return true;
}

bool RemoveFileSpec(std::wstring& path) {
  if (path.empty() || path.size() + 1 > kMaxPath) return false;
  wchar_t buffer[kMaxPath] = {};
  path.copy(buffer, path.size());
  // S_FALSE means there was nothing to remove.
  if (PathCchRemoveFileSpec(buffer, kMaxPath) != S_OK) return false;
  path = buffer;
  return true;
}

bool AppendPath(std::wstring& base, const std::wstring& relative,
                size_t capacity) {
  if (base.size() + 1 > capacity) return false;
  std::wstring buffer(capacity, L'\0');
  base.copy(&buffer[0], base.size());
  if (FAILED(PathCchAppend(&buffer[0], capacity, relative.c_str()))) {
    return false;
  }
  buffer.resize(wcslen(buffer.c_str()));
  base = std::move(buffer);
  return true;
}

std::string NativeSeparators(const std::string& path) { return path; }
std::wstring NativeSeparators(const std::wstring& path) { return path; }

}  // namespace skyquill::platform
