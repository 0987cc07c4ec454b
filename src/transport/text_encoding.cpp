// SPDX-License-Identifier: Apache-2.0
// Percent-encoding of form values, code-page conversion and file sizes.
// Conversions stop at the first zero character, as a zero-terminated
// conversion would.
#include "transport/text_encoding.h"

#include <cstring>
#include <new>

#include "platform/code_page.h"
#include "platform/file_info.h"

namespace skyquill::transport {

namespace {

// Judges each byte alone, so a multi-byte character becomes several escapes and a space becomes
// "%20", not "+".
std::string PercentEncode(const std::string& bytes, const char* alsoKept) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The worst case is three characters for each byte, so the appends below never reallocate.
  encoded.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up give a kHex index of 0 to 15 where char is signed.
    const auto byte = static_cast<unsigned char>(c);
    // strchr also finds the terminating zero of `alsoKept`, so a zero byte is ruled out first and
    // becomes "%00".
    const bool keep = (byte >= 'A' && byte <= 'Z') ||
                      (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') ||
                      (byte != 0 && std::strchr(alsoKept, byte) != nullptr);
    if (keep) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      // High half first: '/' is 0x2F and gives "%2F".
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

}  // namespace

std::string UrlEncode(const std::string& bytes) { return PercentEncode(bytes, ""); }

std::string EncodePathSegment(const std::string& bytes) {
  return PercentEncode(bytes, "-._~");
}

// Without a zero character find gives npos and substr takes the whole text. Running out of memory
// gives an empty result, the same as for empty input.
std::string WideToNarrow(const std::wstring& wide) {
  try {
    return platform::WideToNarrow(wide.substr(0, wide.find(L'\0')));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::wstring NarrowToWide(const std::string& narrow) {
  try {
    return platform::NarrowToWide(narrow.substr(0, narrow.find('\0')));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// A file of 4 GiB and 5 bytes gives 5, and 0 can also mean an empty file.
uint32_t GetFileSizeByPath(const std::string& path) {
  uint32_t size = 0;
  if (!platform::GetFileSizeLow32(NarrowToWide(path), &size)) return 0;
  return size;
}

}  // namespace skyquill::transport
