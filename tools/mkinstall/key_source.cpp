// SPDX-License-Identifier: Apache-2.0
// The first source given wins, even when its file turns out unreadable: a
// key named on purpose is never silently replaced by another.
#include "key_source.h"

#include <sys/stat.h>

namespace skyquill::install {

KeySource FindKeySource(const std::string& option, const char* variable,
                        const std::string& systemFile) {
  if (!option.empty()) return {option, "--key-file"};
  if (variable != nullptr && *variable != '\0') {
    return {variable, std::string("$") + kKeyFileVariable};
  }
  struct stat st {};
  if (!systemFile.empty() && ::stat(systemFile.c_str(), &st) == 0) {
    return {systemFile, "the system key file"};
  }
  return {{}, {}};
}

}  // namespace skyquill::install
