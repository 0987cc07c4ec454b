// SPDX-License-Identifier: Apache-2.0
// The real security identifier of the user the host works for.
#include "papyra_util.h"
#include "windows_api.h"

namespace PapyraUtil {
namespace ProcessUtils {

std::wstring GetCurrentUserSidstr() {
  try {
    return ovutils::windows::CurrentUserSid();
  } catch (...) {
    return {};
  }
}

}  // namespace ProcessUtils
}  // namespace PapyraUtil
