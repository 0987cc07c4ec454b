// SPDX-License-Identifier: Apache-2.0
// Header and target helpers of a recorded request.
#include "recorded_request.h"

#include <strings.h>

namespace skyquill::cloud {
namespace {

// Answers each lookup by scanning the stored header lines or target afresh, so nothing is parsed
// ahead and the recorded bytes stay as they arrived.
std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

}  // namespace

const char* ServiceName(Service service) {
  switch (service) {
    case Service::kOAuth:
      return "oauth";
    case Service::kSmartHome:
      return "smarthome";
    case Service::kPrint:
      return "print";
  }
  return "?";
}

// A request without a body object reads as one shared static empty string, so the returned
// reference is valid in that case too.
const std::string& RecordedRequest::Body() const {
  return body ? body->Text() : EmptyText();
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& line : headerLines) {
    size_t colon = line.find(':');
    // The name must fill everything before the colon; a line with a blank before its colon doesn't
    // match.
    if (colon == std::string::npos || colon != name.size()) continue;
    if (::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return Trim(line.substr(colon + 1));
    }
  }
  return {};
}

// Tells a header sent with an empty value from an absent one, which Header reports alike.
bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& line : headerLines) {
    size_t colon = line.find(':');
    if (colon == name.size() &&
        ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

std::string RecordedRequest::Path() const {
  // Without a "?" find returns npos and substr keeps the whole target.
  return target.substr(0, target.find('?'));
}

std::string RecordedRequest::Query() const {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

}  // namespace skyquill::cloud
