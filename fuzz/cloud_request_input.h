// SPDX-License-Identifier: Apache-2.0
// What the targets of the local cloud's request readers share: a fuzz input
// read as a request the way a service receives it, and the checks every
// refusal must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "http_exchange.h"
#include "request_body.h"

namespace skyquill::fuzz {

// The input up to the first empty line is the request head, the rest its
// body. False when there is no head the cloud would pass on to a service.
inline bool RequestFromInput(const uint8_t* data, size_t size,
                             cloud::RecordedRequest* request) {
  const std::string input = Text(data, size);
  const size_t end = input.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string error;
  if (!cloud::ParseRequestHead(input.substr(0, end + 4), request, &error)) {
    return false;
  }
  request->body = cloud::RequestBody::InMemory(input.substr(end + 4));
  return true;
}

// A refusal is a client error or the cloud's own (an unreadable spool), and
// its body is JSON whatever bytes the request quoted.
inline void CheckRefusal(const cloud::HttpResponse& refusal) {
  if (refusal.status != 400 && refusal.status != 415 &&
      refusal.status != 500) {
    __builtin_trap();
  }
  if (nlohmann::json::parse(refusal.body, nullptr, false).is_discarded()) {
    __builtin_trap();
  }
}

}  // namespace skyquill::fuzz
