// SPDX-License-Identifier: Apache-2.0
// The account service's token request, query, headers and form body, as the
// local cloud reads it.
#include <cstdint>

#include "cloud_request_input.h"
#include "oauth_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skyquill::cloud::RecordedRequest request;
  if (!skyquill::fuzz::RequestFromInput(data, size, &request)) return 0;
  skyquill::cloud::TokenFields fields;
  skyquill::cloud::HttpResponse refusal;
  if (!skyquill::cloud::ReadTokenRequest(request, &fields, &refusal)) {
    skyquill::fuzz::CheckRefusal(refusal);
  }
  return 0;
}
