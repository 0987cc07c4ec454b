// SPDX-License-Identifier: Apache-2.0
// Percent-encoding, code-page conversion and file sizes shared by the
// request code and the credential reader.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::transport {

// Keeps ASCII letters and digits; every other byte becomes "%XX".
std::string UrlEncode(const std::string& bytes);
// One URL path segment: ASCII letters, digits and "-._~" stay, every other
// byte becomes "%XX".
std::string EncodePathSegment(const std::string& bytes);
std::string WideToNarrow(const std::wstring& wide);
std::wstring NarrowToWide(const std::string& narrow);
// Low 32 bits of the file's size; 0 on any failure.
uint32_t GetFileSizeByPath(const std::string& path);

}  // namespace skyquill::transport
