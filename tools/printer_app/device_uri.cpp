// SPDX-License-Identifier: Apache-2.0
// Percent-decoding is strict: a "%" not followed by two hexadecimal digits,
// or a part that decodes to a control byte, is refused, since the parts go
// into request headers and JSON texts.
#include "device_uri.h"

#include <cstddef>
#include <utility>

namespace skyquill::printer_app {
namespace {

// Converts between a cloud printer's device URI and its two identifiers. ParseDeviceUri splits the
// text at its one slash and passes each part through Decode, which undoes the percent-encoding and
// refuses what may not stand there. MakeDeviceUri goes the other way through Encode, so an address
// whose parts are non-empty and hold no control byte parses back to the same two strings.
constexpr char kPrefix[] = "skyquill://";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(const std::string& part, const char* name, std::string& out,
            std::string& why) {
  out.clear();
  for (size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      // Both digits have to lie inside this part: for "a%4" the "%" is at 1, 1 + 2 is not below
      // the size 3, and the -1 leads to the refusal below.
      const int high = i + 2 < part.size() ? HexValue(part[i + 1]) : -1;
      const int low = i + 2 < part.size() ? HexValue(part[i + 2]) : -1;
      if (high < 0 || low < 0) {
        why = std::string("the ") + name +
              " has a \"%\" that is not followed by two hexadecimal digits";
        return false;
      }
      c = static_cast<char>(high * 16 + low);
      // Only raw delimiters are refused here. One written as an escape took the branch above, so
      // "%3A" yields a ":" in the identifier.
      i += 2;
    } else if (c == '?' || c == '#' || c == '@' || c == ':') {
      why = std::string("the ") + name + " holds \"" + c +
            "\"; write it as %" + "XX if it belongs to the identifier";
      return false;
    }
    // Tested after decoding, so "%0A" is refused just like a raw line feed.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      why = std::string("the ") + name + " holds a control character";
      return false;
    }
    out += c;
  }
  if (out.empty()) {
    why = std::string("the ") + name + " is empty";
    return false;
  }
  return true;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

std::string Encode(const std::string& part) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so the shift gives an index of 0 to 15;
  // "/" (0x2F) becomes "%2F".
  for (unsigned char c : part) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool ParseDeviceUri(const std::string& uri, CloudPrinterAddress& address,
                    std::string& why) {
  const std::string prefix = kPrefix;
  if (uri.compare(0, prefix.size(), prefix) != 0) {
    why = "a cloud printer's device URI is skyquill://PRODUCT-ID/DEVICE-ID";
    return false;
  }
  const std::string rest = uri.substr(prefix.size());
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) {
    why = "the device URI names no device: skyquill://PRODUCT-ID/DEVICE-ID";
    return false;
  }
  // A trailing slash counts as a third part too.
  if (rest.find('/', slash + 1) != std::string::npos) {
    why = "the device URI has more than two parts: "
          "skyquill://PRODUCT-ID/DEVICE-ID (a \"/\" inside an identifier is "
          "written %2F)";
    return false;
  }
  // Decoded into a local first, so a refusal leaves the caller's address as it was.
  CloudPrinterAddress parsed;
  if (!Decode(rest.substr(0, slash), "product id", parsed.productId, why) ||
      !Decode(rest.substr(slash + 1), "device id", parsed.deviceId, why)) {
    return false;
  }
  address = std::move(parsed);
  return true;
}

std::string MakeDeviceUri(const CloudPrinterAddress& address) {
  return kPrefix + Encode(address.productId) + "/" + Encode(address.deviceId);
}

}  // namespace skyquill::printer_app
