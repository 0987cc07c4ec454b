// SPDX-License-Identifier: Apache-2.0
// The user the calling thread runs as, from its access token.
#include "platform/user_session.h"

#include <windows.h>

#include <memory>
#include <vector>

namespace skyquill::platform {

bool CurrentUserName(std::wstring& name) {
  // 261 characters, 260 offered: room for a zero even at the limit.
  wchar_t buffer[261] = {};
  DWORD size = 260;
  if (!GetUserNameW(buffer, &size) || size == 0) return false;
  name.assign(buffer, size - 1);  // size counts the terminating zero
  return true;
}

unsigned long CurrentUserId() {
  // The relative identifier, the last sub-authority of the user's SID.
  HANDLE token = nullptr;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return 0;
  }
  std::unique_ptr<void, decltype(&CloseHandle)> owner(token, &CloseHandle);
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0) return 0;
  std::vector<unsigned char> data(needed);
  if (!GetTokenInformation(token, TokenUser, data.data(), needed, &needed)) {
    return 0;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0) return 0;
  return *GetSidSubAuthority(sid, count - 1u);
}

}  // namespace skyquill::platform
