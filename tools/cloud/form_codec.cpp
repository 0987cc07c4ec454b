// SPDX-License-Identifier: Apache-2.0
// Strict form and query decoding.
#include "form_codec.h"

#include <cstdio>

namespace skyquill::cloud {
namespace {

// Decodes and encodes the texts of queries and form bodies, and turns bytes into Base64 and back.
// Form parsing cuts the raw text at "&" and "=" first and percent-decodes the pieces afterwards,
// so an escaped separator stays data. The decoders clear their output, stop at the first violation
// and return false, which can leave partial output behind. Nothing is kept between calls.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ByteText(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", c);
  return text;
}

const char kBase64[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

bool PercentDecode(std::string_view text, size_t baseOffset, bool plusIsSpace,
                   std::string* out, std::string* error) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t at = baseOffset + i;
    if (c == '%') {
      // A digit past the end counts as -1, so "%4" at the end of the text is refused by the same
      // test as "%4G".
      int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        *error = "byte offset " + std::to_string(at) +
                 ": \"%\" must be followed by two hexadecimal digits";
        return false;
      }
      // "%2F" gives 2 * 16 + 15 = 47, the byte "/". The result is not checked again, so an escape
      // can yield any byte, "&", "=" and zero included.
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out->push_back(' ');
    } else if (c <= 0x20 || c >= 0x7F) {
      *error = "byte offset " + std::to_string(at) + ": raw byte " +
               ByteText(c) + " must be percent-encoded";
      return false;
    } else if (c == '=' || c == '&') {
      *error = "byte offset " + std::to_string(at) + ": raw \"" +
               std::string(1, static_cast<char>(c)) +
               "\" inside a name or value must be percent-encoded";
      return false;
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  return true;
}

bool ParseFormFields(std::string_view text, const std::string& what,
                     bool plusIsSpace, std::vector<FormField>* fields,
                     std::string* error) {
  fields->clear();
  if (text.empty()) return true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = text.substr(start, end - start);
    if (field.empty()) {
      *error = what + " byte offset " + std::to_string(start) + ": empty field";
      return false;
    }
    // The first "=" splits the field. A second one lands in the value, where PercentDecode refuses
    // it: "a=b=c" fails at offset 3. An empty name or value is accepted.
    size_t eq = field.find('=');
    if (eq == std::string_view::npos) {
      *error = what + " byte offset " + std::to_string(start) +
               ": field without \"=\"";
      return false;
    }
    FormField parsed;
    parsed.offset = start;
    std::string why;
    // The base offsets make errors count from the start of the whole text. In "a=1&b=%" the second
    // field has start 4 and eq 1, so its value begins at 6.
    if (!PercentDecode(field.substr(0, eq), start, plusIsSpace, &parsed.name,
                       &why) ||
        !PercentDecode(field.substr(eq + 1), start + eq + 1, plusIsSpace,
                       &parsed.value, &why)) {
      *error = what + " " + why;
      return false;
    }
    fields->push_back(std::move(parsed));
    if (end == text.size()) break;
    start = end + 1;
    // For "a=1&" end is 3 and start becomes 4, the text size. Without this test the loop would run
    // once more and report an empty field instead.
    if (start == text.size()) {
      *error =
          what + " byte offset " + std::to_string(end) + ": trailing \"&\"";
      return false;
    }
  }
  return true;
}

std::string FormEncode(std::string_view text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up print as two hex digits and not as a sign-extended int.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One byte left over gives two characters and "==", two give three and "=": "M" becomes
    // "TQ==", "Ma" becomes "TWE=".
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string* bytes) {
  bytes->clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t v = 0;
    int pad = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      int d;
      // Padding counts only in the last two places of the final group. Once one "=" was seen
      // another character is refused, so "AB=C" fails.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        d = 0;
        ++pad;
      } else {
        if (pad > 0) return false;
        // The length 64 leaves out the array's closing zero, so a zero byte in the text is not
        // found.
        const char* p = std::char_traits<char>::find(kBase64, 64, c);
        if (!p) return false;
        d = static_cast<int>(p - kBase64);
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    bytes->push_back(static_cast<char>((v >> 16) & 0xFF));
    // Each "=" drops one byte: "TWE=" has pad 1 and yields two.
    if (pad < 2) bytes->push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) bytes->push_back(static_cast<char>(v & 0xFF));
  }
  return true;
}

}  // namespace skyquill::cloud
