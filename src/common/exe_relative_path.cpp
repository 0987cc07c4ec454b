// SPDX-License-Identifier: Apache-2.0
// Installation paths below the host executable's directory, within the
// 260-character limit every installation path is held to.
#include "common/exe_relative_path.h"

#include "platform/exe_path.h"

namespace skyquill::discovery {

bool GetExeRelativePath(const std::wstring& relative, std::wstring& path) {
  std::wstring buffer = platform::ExecutablePathW();
  if (buffer.empty()) return false;
  if (!platform::RemoveFileSpec(buffer)) return false;
  if (!platform::AppendPath(buffer, relative, platform::kMaxPath)) return false;
  path = buffer;
  return true;
}

std::string GetHostExeDirA() {
  std::string directory = platform::ExecutablePathA();
  if (directory.empty() || !platform::RemoveFileSpec(directory)) return {};
  return directory;
}

}  // namespace skyquill::discovery
