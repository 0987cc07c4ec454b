// SPDX-License-Identifier: Apache-2.0
// The local cloud's state file, read and written back.
#include <cstdint>
#include <string>

#include "cloud_state.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skyquill::cloud::CloudState state;
  std::string error;
  if (!skyquill::cloud::ParseCloudState(skyquill::fuzz::Text(data, size),
                                        &state, &error)) {
    return 0;
  }
  // What the cloud accepted it can write again, and reads back the same.
  const std::string text = skyquill::cloud::CloudStateToJson(state).dump();
  skyquill::cloud::CloudState again;
  if (!skyquill::cloud::ParseCloudState(text, &again, &error) ||
      skyquill::cloud::CloudStateToJson(again).dump() != text) {
    __builtin_trap();
  }
  return 0;
}
