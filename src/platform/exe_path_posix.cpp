// SPDX-License-Identifier: Apache-2.0
// The executable's path from /proc/self/exe and the Windows-like path
// arithmetic the installation layout is written in.
#include "platform/exe_path.h"

#include <unistd.h>

#include <algorithm>

#include "platform/code_page.h"
#include "platform/exe_path_override.h"

namespace skyquill::platform {
namespace {

std::string RealExecutablePath() {
  // One byte more than the limit tells a path that fits from one cut short.
  char buffer[kMaxPath + 1] = {};
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

std::string ExecutablePathUnlimited() {
  std::string path;
  if (ExecutablePathOverride(path)) return path;
  // Read once: a process's executable is the same for its whole life, and
  // every installation path is asked for on every request.
  static const std::string real = RealExecutablePath();
  return real;
}

template <typename String>
bool RemoveFileSpecImpl(String& path) {
  using Char = typename String::value_type;
  const Char separator = static_cast<Char>('/');
  while (path.size() > 1 && path.back() == separator) path.pop_back();
  if (path.empty() || (path.size() == 1 && path[0] == separator)) {
    return false;
  }
  const size_t last = path.rfind(separator);
  if (last == String::npos) {
    path.clear();
  } else if (last == 0) {
    path.resize(1);  // the root keeps its separator
  } else {
    path.resize(last);
  }
  return true;
}

template <typename String>
String NativeSeparatorsImpl(String path) {
  using Char = typename String::value_type;
  std::replace(path.begin(), path.end(), static_cast<Char>('\\'),
               static_cast<Char>('/'));
  return path;
}

}  // namespace

std::string ExecutablePathA() {
  std::string path = ExecutablePathUnlimited();
  if (path.size() + 1 > kMaxPath) return {};
  return path;
}

std::wstring ExecutablePathW() {
  std::wstring path = NarrowToWide(ExecutablePathUnlimited());
  if (path.size() + 1 > kMaxPath) return {};
  return path;
}

bool RemoveFileSpec(std::string& path) { return RemoveFileSpecImpl(path); }
bool RemoveFileSpec(std::wstring& path) { return RemoveFileSpecImpl(path); }

bool AppendPath(std::wstring& base, const std::wstring& relative,
                size_t capacity) {
  std::wstring tail = NativeSeparators(relative);
  const size_t start = tail.find_first_not_of(L'/');
  tail = start == std::wstring::npos ? std::wstring() : tail.substr(start);

  std::wstring joined = base;
  if (!tail.empty()) {
    if (!joined.empty() && joined.back() != L'/') joined.push_back(L'/');
    joined += tail;
  }
  if (joined.size() + 1 > capacity) return false;
  base = std::move(joined);
  return true;
}

std::string NativeSeparators(const std::string& path) {
  return NativeSeparatorsImpl(path);
}
std::wstring NativeSeparators(const std::wstring& path) {
  return NativeSeparatorsImpl(path);
}

}  // namespace skyquill::platform
