// SPDX-License-Identifier: Apache-2.0
// Narrow text in the system's ANSI code page <-> UTF-16. Characters the code
// page lacks come out as its default character.
#include "platform/code_page.h"

#include <windows.h>

#include <climits>

namespace skyquill::platform {

std::wstring NarrowToWide(const std::string& narrow) {
  if (narrow.empty() || narrow.size() > INT_MAX) return {};
  const int length = static_cast<int>(narrow.size());
  const int count =
      MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, &wide[0], count);
  return wide;
}

std::string WideToNarrow(const std::wstring& wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(wide.size());
  const int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr,
                                        0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string narrow(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), length, &narrow[0], count,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace skyquill::platform
