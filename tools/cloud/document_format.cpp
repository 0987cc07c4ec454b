// SPDX-License-Identifier: Apache-2.0
// Magic numbers only: nothing past them is parsed.
#include "document_format.h"

namespace skyquill::cloud {
namespace {

// Compares a file's first bytes with a table of signatures in order and returns the first match's
// MIME type.
struct Magic {
  const char* bytes;
  size_t size;
  const char* format;
};

constexpr Magic kMagics[] = {
    {"%PDF-", 5, "application/pdf"},
    {"\xff\xd8\xff", 3, "image/jpeg"},
    {"\x89PNG\r\n\x1a\n", 8, "image/png"},
    {"RaS2PwgRaster", 14, "image/pwg-raster"},
    {"UNIRAST", 8, "image/urf"},
    {"\x1b%-12345X", 9, "application/vnd.skyquill-prn"},
};

}  // namespace

const char* DocumentFormatOf(const std::string& head) {
  for (const Magic& magic : kMagics) {
    // Sizes are explicit because "UNIRAST" counts its closing zero byte, 7 + 1 = 8. A head shorter
    // than the signature never matches.
    if (head.compare(0, magic.size, magic.bytes, magic.size) == 0) {
      return magic.format;
    }
  }
  return "application/octet-stream";
}

}  // namespace skyquill::cloud
