// SPDX-License-Identifier: Apache-2.0
// The print cloud's multipart upload request, headers and body, as the local
// cloud reads it.
#include <cstdint>

#include "cloud_request_input.h"
#include "print_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skyquill::cloud::RecordedRequest request;
  if (!skyquill::fuzz::RequestFromInput(data, size, &request)) return 0;
  skyquill::cloud::UploadFields fields;
  skyquill::cloud::HttpResponse refusal;
  if (!skyquill::cloud::ReadUploadRequest(request, &fields, &refusal)) {
    skyquill::fuzz::CheckRefusal(refusal);
    return 0;
  }
  // The file part is a range of the very body that arrived.
  const size_t bodySize = request.body->Size();
  if (fields.body != request.body || fields.fileOffset > bodySize ||
      fields.fileLength > bodySize - fields.fileOffset) {
    __builtin_trap();
  }
  return 0;
}
