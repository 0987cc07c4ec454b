// SPDX-License-Identifier: Apache-2.0
// A stable per-user identifier in the form of a security identifier: the
// "Unix user" authority S-1-22-1 followed by the numeric user id.
#include <string>

#include "papyra_util.h"
#include "platform/user_session.h"

namespace PapyraUtil {
namespace ProcessUtils {

std::wstring GetCurrentUserSidstr() {
  return L"S-1-22-1-" + std::to_wstring(skyquill::platform::CurrentUserId());
}

}  // namespace ProcessUtils
}  // namespace PapyraUtil
