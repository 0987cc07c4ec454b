// SPDX-License-Identifier: Apache-2.0
// File checks and the per-user application-data folder of the host.
#include "de_files.h"

#include <sys/stat.h>

#include "host_settings.h"
#include "platform/code_page.h"
#include "platform/exe_path.h"

namespace DE {

bool FileExists(const std::wstring& path) {
  struct stat info {};
  return !path.empty() &&
         stat(skyquill::platform::WideToNarrow(path).c_str(), &info) == 0 &&
         !S_ISDIR(info.st_mode);
}

std::string GetUserAppdataFullFile(const std::string& relative) {
  return skyquill::platform::JoinPath(ovutils::Settings().userAppData,
                                      relative);
}

}  // namespace DE
