// SPDX-License-Identifier: Apache-2.0
// The host executable's directory, narrow.
#include "printer_util.h"

#include "platform/exe_path.h"

namespace PrinterUtil {

std::string GetCurrentExePathA() {
  std::string path = skyquill::platform::ExecutablePathA();
  if (path.empty() || !skyquill::platform::RemoveFileSpec(path)) return {};
  return path;
}

void SetExecutablePathForTesting(const std::string& path) {
  skyquill::platform::SetExecutablePathForTesting(path);
}

}  // namespace PrinterUtil
