// SPDX-License-Identifier: Apache-2.0
// Conversion between the narrow code page and wide text.
// On POSIX the narrow code page is UTF-8. Bytes that are not UTF-8 survive a
// round trip: each becomes U+DC80 + byte on the way in and the byte again on
// the way out, so log texts keep the exact bytes they were given.
#pragma once

#include <string>

namespace skyquill::platform {

std::wstring NarrowToWide(const std::string& narrow);
std::string WideToNarrow(const std::wstring& wide);

}  // namespace skyquill::platform
