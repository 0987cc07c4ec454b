// SPDX-License-Identifier: Apache-2.0
// The print cloud's folder request as the local cloud reads it.
#include <cstdint>

#include "cloud_request_input.h"
#include "print_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skyquill::cloud::RecordedRequest request;
  if (!skyquill::fuzz::RequestFromInput(data, size, &request)) return 0;
  skyquill::cloud::FolderFields fields;
  skyquill::cloud::HttpResponse refusal;
  if (!skyquill::cloud::ReadFolderRequest(request, &fields, &refusal)) {
    skyquill::fuzz::CheckRefusal(refusal);
  } else if (fields.fileName.empty()) {
    __builtin_trap();
  }
  return 0;
}
