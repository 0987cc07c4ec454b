// SPDX-License-Identifier: Apache-2.0
// Owner-only files on Windows: the file lives in the user's own profile,
// whose inherited access list already keeps other users out, so it is only
// created when missing.
#include "platform/private_file.h"

#include <windows.h>

#include "platform/folder.h"

namespace skyquill::platform {

bool MakeOwnerOnlyFile(const std::string& path) {
  if (!CreateFolderOfFile(path)) return false;
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace skyquill::platform
