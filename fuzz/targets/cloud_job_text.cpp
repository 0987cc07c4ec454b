// SPDX-License-Identifier: Apache-2.0
// The print job text of an execute request as the local cloud reads it.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "http_exchange.h"
#include "job_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skyquill::cloud::JobText job;
  std::string error;
  if (!skyquill::cloud::ParseJobText(skyquill::fuzz::Text(data, size), &job,
                                     &error)) {
    skyquill::cloud::HttpResponse::Error(400, error);
  } else if (job.settings.size() != 6) {
    __builtin_trap();
  }
  return 0;
}
