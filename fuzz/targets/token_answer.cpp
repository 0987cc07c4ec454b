// SPDX-License-Identifier: Apache-2.0
// The token endpoint's answer body, and the parser message the log may keep
// of it.
#include <cstdint>
#include <string>

#include "account/get_access_token_request.h"
#include "fuzz_support.h"

using skyquill::account::ParserMessageWithoutInput;
using skyquill::account::ParseTokenAnswer;
using skyquill::account::TokenAnswer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TokenAnswer answer = ParseTokenAnswer(skyquill::fuzz::Text(data, size));
  if (answer.kind != TokenAnswer::kToken && !answer.token.empty()) {
    __builtin_trap();
  }
  ParserMessageWithoutInput(answer.error);
  return 0;
}
