// SPDX-License-Identifier: Apache-2.0
// A request head as a client sends it to the local cloud, and the error
// answer the cloud builds from the reader's message.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "http_exchange.h"

using skyquill::cloud::HttpResponse;
using skyquill::cloud::RecordedRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordedRequest request;
  std::string error;
  if (!skyquill::cloud::ParseRequestHead(skyquill::fuzz::Text(data, size),
                                         &request, &error)) {
    HttpResponse::Error(400, error);
    return 0;
  }
  request.Path();
  request.Query();
  request.Header("Content-Length");
  return 0;
}
