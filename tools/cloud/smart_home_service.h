// SPDX-License-Identifier: Apache-2.0
// The smart-home service: the signed-in user's device list.
#pragma once

#include <string>

#include "cloud_state.h"
#include "http_exchange.h"
#include "token_registry.h"

namespace skyquill::cloud {

class SmartHomeService {
 public:
  SmartHomeService(const CloudState& state, const TokenRegistry& tokens,
                   std::string scope);
  HttpResponse Devices(const RecordedRequest& request) const;

 private:
  const CloudState& state_;
  const TokenRegistry& tokens_;
  std::string scope_;
};

}  // namespace skyquill::cloud
