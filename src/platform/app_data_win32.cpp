// SPDX-License-Identifier: Apache-2.0
// Application-data folders from the shell's known folders.
#include "platform/app_data.h"

#include <windows.h>
// After windows.h: shlobj.h needs its types.
#include <shlobj.h>

namespace skyquill::platform {
namespace {

std::string KnownFolder(int csidl) {
  char buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT,
                              buffer))) {
    return {};
  }
  std::string folder = buffer;
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

}  // namespace

std::string CommonAppDataFolder() { return KnownFolder(CSIDL_COMMON_APPDATA); }

std::string UserAppDataFolder() { return KnownFolder(CSIDL_APPDATA); }

}  // namespace skyquill::platform
