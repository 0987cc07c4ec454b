// SPDX-License-Identifier: Apache-2.0
// The print service's answer to the folder request.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "print/print_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string folderId = "unset";
  const int32_t rc =
      SkyquillSdk::ReadFolderResponse(skyquill::fuzz::Text(data, size), folderId);
  // The identifier is delivered only with success.
  if (rc != 0 && folderId != "unset") __builtin_trap();
  return 0;
}
