// SPDX-License-Identifier: Apache-2.0
// Form bodies, queries and Basic credentials as the local cloud's account
// service reads them. The first byte picks the reader.
#include <cstdint>
#include <string>
#include <vector>

#include "form_codec.h"
#include "fuzz_support.h"
#include "http_exchange.h"

using skyquill::cloud::HttpResponse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text = skyquill::fuzz::Text(data + 1, size - 1);
  std::string error;
  switch (data[0] % 3) {
    case 0: {
      std::vector<skyquill::cloud::FormField> fields;
      if (!skyquill::cloud::ParseFormFields(text, "form body", data[0] & 4,
                                            &fields, &error)) {
        HttpResponse::Error(400, error);
        break;
      }
      // Encoding a decoded value and decoding it again gives it back.
      for (const auto& field : fields) {
        std::string again;
        if (!skyquill::cloud::PercentDecode(
                skyquill::cloud::FormEncode(field.value), 0, false, &again,
                &error) ||
            again != field.value) {
          __builtin_trap();
        }
        HttpResponse::OAuthError(400, "invalid_request", field.name);
      }
      break;
    }
    case 1: {
      std::string out;
      if (!skyquill::cloud::PercentDecode(text, 7, data[0] & 4, &out, &error)) {
        HttpResponse::Error(400, error);
      }
      break;
    }
    default: {
      std::string bytes, again;
      skyquill::cloud::Base64Decode(text, &bytes);
      if (!skyquill::cloud::Base64Decode(skyquill::cloud::Base64Encode(text),
                                         &again) ||
          again != text) {
        __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
