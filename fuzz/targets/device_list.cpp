// SPDX-License-Identifier: Apache-2.0
// The smart-home device list as the cloud answers it, searched for a
// printer; the product id is the input's first line so that matches happen.
#include <cstdint>
#include <string>

#include "api/device_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = skyquill::fuzz::Text(data, size);
  const size_t newline = input.find('\n');
  const std::string productId =
      newline == std::string::npos ? "SQ-P100" : input.substr(0, newline);
  const std::string body =
      newline == std::string::npos ? input : input.substr(newline + 1);
  std::string error;
  const int32_t rc =
      skyquill::FindPrinterInDeviceList(body, productId, error);
  if (rc != 0 && rc != 1010 && rc != 1005) __builtin_trap();
  if (rc != 1005 && !error.empty()) __builtin_trap();
  return 0;
}
