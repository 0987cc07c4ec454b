// SPDX-License-Identifier: Apache-2.0
// The effective user of the process, from the password database.
#include "platform/user_session.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/code_page.h"

namespace skyquill::platform {

namespace {

bool ReadUserName(uid_t user, std::wstring& name) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested)
                                         : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) !=
          0 ||
      found == nullptr || found->pw_name == nullptr) {
    return false;
  }
  name = NarrowToWide(found->pw_name);
  return true;
}

}  // namespace

bool CurrentUserName(std::wstring& name) {
  // The name of a user id does not change within a process; the effective
  // id may (seteuid), so the name is kept with the id it belongs to.
  static std::mutex lock;
  static bool known = false;
  static uid_t knownUser = 0;
  static std::wstring knownName;
  const uid_t user = geteuid();
  std::lock_guard<std::mutex> guard(lock);
  if (!known || knownUser != user) {
    std::wstring read;
    if (!ReadUserName(user, read)) return false;
    knownName = read;
    knownUser = user;
    known = true;
  }
  name = knownName;
  return true;
}

unsigned long CurrentUserId() { return static_cast<unsigned long>(geteuid()); }

}  // namespace skyquill::platform
