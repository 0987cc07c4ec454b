// SPDX-License-Identifier: Apache-2.0
// Registry, token and GUID calls of the Windows build.
#include "windows_api.h"

#include <windows.h>
// After windows.h: these need its types.
#include <objbase.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace ovutils::windows {
namespace {

// Wraps raw Windows calls so that failures come back as false or an empty string. Keys, tokens and
// system-allocated text pass to owners that release them on every return path. The registry
// functions first map the root number to a predefined key, which is never closed here.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// papyra_util.h writes the predefined keys zero-extended; windows.h's are
// sign-extended 32-bit values.
bool PredefinedKey(uintptr_t root, HKEY& key) {
  // In a 64-bit build HKEY_USERS is 0xFFFFFFFF80000003, so casting 0x80000003 straight to HKEY
  // would give a different handle.
  if (root == 0x80000003u) {
    key = HKEY_USERS;
    return true;
  }
  return false;
}

}  // namespace

bool ReadRegistryString(uintptr_t root, const std::wstring& subKey,
                        const std::wstring& valueName, std::wstring& value,
                        uint32_t accessMask) {
  HKEY base = nullptr;
  HKEY opened = nullptr;
  if (!PredefinedKey(root, base) ||
      RegOpenKeyExW(base, subKey.c_str(), 0, accessMask, &opened) !=
          ERROR_SUCCESS) {
    return false;
  }
  Key key(opened);
  DWORD type = 0;
  DWORD bytes = 0;
  // With no buffer this call yields just the type and byte count, so other types are refused
  // before anything is allocated.
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr,
                       &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  // One unit more than asked for: a stored value need not end in a zero.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  // In: the buffer's capacity; out: the bytes read. If the value has grown since the first query,
  // the second fails and so does the read.
  DWORD size = bytes;
  if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(buffer.data()),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  // "ab" stored with its zero is 6 bytes, so 3 units are taken and the loop below trims them to 2.
  std::wstring text(buffer.data(), size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  value = text;
  return true;
}

bool WriteRegistryString(uintptr_t root, const std::wstring& subKey,
                         const std::wstring& valueName,
                         const std::wstring& value) {
  HKEY base = nullptr;
  HKEY created = nullptr;
  if (!PredefinedKey(root, base) ||
      RegCreateKeyExW(base, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &created, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  Key key(created);
  // The size counts the terminating zero: "ab" gives (2 + 1) * 2 = 6 bytes.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  // A thread that is not impersonating has no token of its own, so the first call fails and the
  // process token is used.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  std::unique_ptr<void, HandleCloser> owner(token);
  DWORD needed = 0;
  // This call is expected to fail; it is made for the size it stores in needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<unsigned char> data(needed);
  if (!GetTokenInformation(token, TokenUser, data.data(), needed, &needed)) {
    return {};
  }
  wchar_t* text = nullptr;
  // The SID lies inside data, which must stay alive until the conversion is done.
  if (!ConvertSidToStringSidW(
          reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid, &text)) {
    return {};
  }
  std::unique_ptr<void, LocalFreer> textOwner(text);
  // The text is copied into the returned string before its owner frees it.
  return text;
}

std::string NewGuid() {
  GUID id{};
  if (FAILED(CoCreateGuid(&id))) return {};
  // The braced form takes 38 characters plus the terminating zero, so 40 is enough.
  char text[40];
  std::snprintf(text, sizeof(text),
                "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

}  // namespace ovutils::windows
