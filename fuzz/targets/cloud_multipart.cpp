// SPDX-License-Identifier: Apache-2.0
// The upload's multipart body as the local cloud reads it: the first line is
// the Content-Type value, the rest the body.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "http_exchange.h"
#include "multipart_related.h"

using skyquill::cloud::HttpResponse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = skyquill::fuzz::Text(data, size);
  const size_t newline = input.find('\n');
  if (newline == std::string::npos) return 0;
  const std::string body = input.substr(newline + 1);
  std::string boundary, error;
  // The line is split at '\n' alone, so a preceding '\r' stays in the Content-Type value.
  if (!skyquill::cloud::MultipartBoundary(input.substr(0, newline), &boundary,
                                          &error)) {
    // The answer is dropped; the call only exercises building it from the reader's message.
    HttpResponse::Error(400, error);
    return 0;
  }
  std::vector<skyquill::cloud::MultipartPart> parts;
  if (!skyquill::cloud::ParseMultipartRelated(body, boundary, 2, &parts,
                                              &error)) {
    HttpResponse::Error(400, error);
    return 0;
  }
  if (parts.size() != 2) __builtin_trap();
  for (const auto& part : parts) {
    // Checking the offset first keeps the subtraction from wrapping, and offset plus length is
    // never summed, as that could overflow. With a 10-byte body and offset 4, length 6 passes and
    // 7 traps.
    if (part.contentOffset > body.size() ||
        part.contentLength > body.size() - part.contentOffset) {
      __builtin_trap();
    }
  }
  return 0;
}
