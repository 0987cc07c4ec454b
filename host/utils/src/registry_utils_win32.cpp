// SPDX-License-Identifier: Apache-2.0
// The host's registry utilities over the real Windows registry.
#include <cstdint>

#include "papyra_util.h"
#include "windows_api.h"

namespace PapyraUtil {
namespace RegistryUtils {

// Forwards registry reads and writes to the Windows layer, passing the root key as a plain
// integer. An exception becomes false, so callers cannot tell it from an ordinary failure.
bool GetValue(HKEY root, const std::wstring& subKey,
              const std::wstring& valueName, std::wstring& value,
              uint32_t accessMask) {
  try {
    // The mask reaches the key open unchanged, so it must include the right to query values.
    return ovutils::windows::ReadRegistryString(
        reinterpret_cast<uintptr_t>(root), subKey, valueName, value,
        accessMask);
  } catch (...) {
    return false;
  }
}

bool SetValue(HKEY root, const std::wstring& subKey,
              const std::wstring& valueName, const std::wstring& value) {
  try {
    return ovutils::windows::WriteRegistryString(
        reinterpret_cast<uintptr_t>(root), subKey, valueName, value);
  } catch (...) {
    return false;
  }
}

}  // namespace RegistryUtils
}  // namespace PapyraUtil
