// SPDX-License-Identifier: Apache-2.0
// One request as it arrived at a service, for tests to assert the bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "request_body.h"

namespace skyquill::cloud {

enum class Service { kOAuth, kSmartHome, kPrint };

const char* ServiceName(Service service);

struct RecordedRequest {
  Service service = Service::kOAuth;
  std::string method;
  std::string target;  // path and query, as sent
  std::string version;
  // Every header line in arrival order, without its CR LF.
  std::vector<std::string> headerLines;
  // Shared by log and file store; a large one lives in a spool file.
  std::shared_ptr<const RequestBody> body;
  int status = 0;  // what the service answered; 0 when it closed instead

  // The whole body (read into memory on first use when spooled).
  const std::string& Body() const;
  // Value of the first header with this name (case-insensitive), leading
  // and trailing blanks removed; empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  std::string Path() const;   // target up to "?"
  std::string Query() const;  // after "?", empty when none
};

}  // namespace skyquill::cloud
