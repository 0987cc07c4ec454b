// SPDX-License-Identifier: Apache-2.0
// Random identifiers from CoCreateGuid.
#include "papyra_util.h"
#include "windows_api.h"

namespace PapyraUtil {
namespace TimeUtils {

std::string GenerateGUID() {
  try {
    return ovutils::windows::NewGuid();
  } catch (...) {
    return {};
  }
}

}  // namespace TimeUtils
}  // namespace PapyraUtil
