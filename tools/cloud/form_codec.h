// SPDX-License-Identifier: Apache-2.0
// Wire codecs of the account service: strict percent-decoding of query and
// form texts, form encoding for redirects, Base64 of Basic authorization.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skyquill::cloud {

struct FormField {
  std::string name;
  std::string value;
  size_t offset = 0;  // byte offset of the field's name in the text
};

// Decodes "%XX" escapes (either case of hex digit) and, when `plusIsSpace`,
// "+" as a blank. Refuses a "%" without two hex digits, a raw control byte,
// blank or byte above 0x7E, and a raw "=" or "&"; the error names the byte
// offset (`baseOffset` + position in `text`).
bool PercentDecode(std::string_view text, size_t baseOffset, bool plusIsSpace,
                   std::string* out, std::string* error);

// Splits "a=1&b=2" into fields, decoding names and values. `what` names the
// text in errors ("form body", "query"). An empty text has no fields; an
// empty field ("a=1&&b=2") or one without "=" is refused.
bool ParseFormFields(std::string_view text, const std::string& what,
                     bool plusIsSpace, std::vector<FormField>* fields,
                     std::string* error);

// Encodes every byte but ASCII letters, digits and "-._~".
std::string FormEncode(std::string_view text);

std::string Base64Encode(std::string_view bytes);
// Standard alphabet with padding; false for anything else.
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace skyquill::cloud
