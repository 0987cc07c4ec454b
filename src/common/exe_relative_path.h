// SPDX-License-Identifier: Apache-2.0
// Paths below the host executable's directory.
#pragma once

#include <string>

namespace skyquill::discovery {

// Directory of the host executable joined with `relative`, within 260
// characters; false on any failure.
bool GetExeRelativePath(const std::wstring& relative, std::wstring& path);

// The host executable's directory in narrow form (260-byte limit); empty on
// failure.
std::string GetHostExeDirA();

}  // namespace skyquill::discovery
