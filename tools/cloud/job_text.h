// SPDX-License-Identifier: Apache-2.0
// The print job text of an execute request ("data" of printInfo): unquoted
// keys in a fixed order, integers and one quoted job identifier, e.g.
// {binding_type:0,copies:1,duplex_type:0,paperSize:0,paperType:0,scaling:0,
//  jobId:"{...}",jobReq:3,jobStatus:-1}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skyquill::cloud {

struct JobText {
  std::vector<std::pair<std::string, int64_t>> settings;  // the six fixed
  std::string jobId;
  int32_t jobReq = 0;
  int32_t jobStatus = 0;
};

// Strict: exactly the nine keys in order, no blanks, integers in decimal
// with an optional "-" that fit 32 bits, the job identifier without quotes
// or control bytes inside. Errors name the byte offset.
bool ParseJobText(const std::string& text, JobText* job, std::string* error);

}  // namespace skyquill::cloud
