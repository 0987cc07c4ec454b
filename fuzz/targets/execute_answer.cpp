// SPDX-License-Identifier: Apache-2.0
// The print service's answer to the execute request.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "print/print_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string taskId = "unset";
  std::string error;
  const int32_t rc = SkyquillSdk::ReadExecuteResponse(
      skyquill::fuzz::Text(data, size), taskId, error);
  // The identifier is delivered only with success.
  if (rc != 0 && taskId != "unset") __builtin_trap();
  return 0;
}
