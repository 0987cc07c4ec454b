// SPDX-License-Identifier: Apache-2.0
// Which document format a print file is, told from its first bytes, so that
// a print record says what the cloud received.
#pragma once

#include <string>

namespace skyquill::cloud {

// The number of leading bytes DocumentFormatOf looks at.
inline constexpr size_t kFormatHeadSize = 16;

// A MIME type: application/pdf, image/jpeg, image/png, image/pwg-raster,
// image/urf, application/vnd.skyquill-prn (a printer-ready stream that opens
// with PJL's universal exit), else application/octet-stream.
const char* DocumentFormatOf(const std::string& head);

}  // namespace skyquill::cloud
