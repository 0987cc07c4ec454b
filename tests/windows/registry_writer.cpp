// SPDX-License-Identifier: Apache-2.0
// Direct registry access for the tests.
#include "registry_writer.h"

#include <windows.h>

#include <vector>

namespace skyquill::test {
namespace {

// Writes, reads and deletes values below HKEY_CURRENT_USER. The three typed writers share one
// helper, which creates the key if needed, sets a single value and closes the key before it
// reports success. They differ only in the type, data and byte count they pass on, so each must
// get its count right.
bool Write(const std::wstring& subKey, const std::wstring& name, DWORD type,
           const void* data, DWORD bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG rc = RegSetValueExW(key, name.c_str(), 0, type,
                                 static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace

bool WriteCurrentUserString(const std::wstring& subKey,
                            const std::wstring& name,
                            const std::wstring& value) {
  // REG_SZ data includes its terminating zero and is counted in bytes: abc takes (3 + 1) * 2 = 8.
  return Write(subKey, name, REG_SZ, value.c_str(),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool WriteCurrentUserDword(const std::wstring& subKey, const std::wstring& name,
                           uint32_t value) {
  const DWORD data = value;
  return Write(subKey, name, REG_DWORD, &data, sizeof(data));
}

bool WriteCurrentUserBinary(const std::wstring& subKey,
                            const std::wstring& name,
                            const std::vector<uint8_t>& value) {
  return Write(subKey, name, REG_BINARY, value.data(),
               static_cast<DWORD>(value.size()));
}

void DeleteCurrentUserValue(const std::wstring& subKey,
                            const std::wstring& name) {
  // The result is dropped, so deleting a value that is not there passes silently.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str());
}

bool ReadCurrentUserString(const std::wstring& subKey, const std::wstring& name,
                           std::wstring& value) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(),
                   RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return false;
  }
  // The first call only asked for the size. For abc that is 8 bytes, so the buffer gets 8 / 2 + 1
  // = 5 elements.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  // bytes still holds the first size, so a value that grew in between fails the call, and the
  // caller's string stays as it was.
  if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(),
                   RRF_RT_REG_SZ, nullptr, buffer.data(),
                   &bytes) != ERROR_SUCCESS) {
    return false;
  }
  value = buffer.data();
  return true;
}

void DeleteCurrentUserTree(const std::wstring& subKey) {
  // Takes the key itself along with its subkeys and values.
  RegDeleteTreeW(HKEY_CURRENT_USER, subKey.c_str());
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace skyquill::test
