// SPDX-License-Identifier: Apache-2.0
// The print service's answer to the upload request.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "print/print_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fileId = "unset";
  const int32_t rc =
      SkyquillSdk::ReadUploadResponse(skyquill::fuzz::Text(data, size), fileId);
  // The identifier is delivered only with success.
  if (rc != 0 && fileId != "unset") __builtin_trap();
  return 0;
}
