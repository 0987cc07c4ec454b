// SPDX-License-Identifier: Apache-2.0
// The print cloud's execute request, headers and body, as the local cloud
// reads it.
#include <cstdint>

#include "cloud_request_input.h"
#include "print_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skyquill::cloud::RecordedRequest request;
  if (!skyquill::fuzz::RequestFromInput(data, size, &request)) return 0;
  skyquill::cloud::ExecuteFields fields;
  skyquill::cloud::HttpResponse refusal;
  if (!skyquill::cloud::ReadExecuteRequest(request, &fields, &refusal)) {
    skyquill::fuzz::CheckRefusal(refusal);
    return 0;
  }
  // The device the header names is the one printed on.
  if (fields.sn != request.Header("x-ov-print-device-id") ||
      fields.job.settings.size() != 6) {
    __builtin_trap();
  }
  return 0;
}
