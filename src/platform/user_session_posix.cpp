// SPDX-License-Identifier: Apache-2.0
// The effective user of the process, from the password database.
#include "platform/user_session.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "platform/code_page.h"

namespace skyquill::platform {

bool CurrentUserName(std::wstring& name) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested)
                                         : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) !=
          0 ||
      found == nullptr || found->pw_name == nullptr) {
    return false;
  }
  name = NarrowToWide(found->pw_name);
  return true;
}

unsigned long CurrentUserId() { return static_cast<unsigned long>(geteuid()); }

}  // namespace skyquill::platform
