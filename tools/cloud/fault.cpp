// SPDX-License-Identifier: Apache-2.0
// Fault constructors and endpoint names.
#include "fault.h"

#include <utility>

namespace skyquill::cloud {

// Names endpoints and builds Fault values. Each builder starts from a default Fault, sets the kind
// and the fields that kind needs, and returns it by value; nothing is registered or run here.
// Untouched fields keep the header's defaults, so a caller can still adjust the result, for
// example by setting a delay on a Status fault.
const char* EndpointName(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::kAuthorize:
      return "authorize";
    case Endpoint::kToken:
      return "token";
    case Endpoint::kDevices:
      return "devices";
    case Endpoint::kFolder:
      return "folder";
    case Endpoint::kUpload:
      return "upload";
    case Endpoint::kExecute:
      return "execute";
    case Endpoint::kCancel:
      return "cancel";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

Fault Fault::Status(int status, std::string body, int count) {
  Fault f;
  f.kind = Kind::kStatus;
  f.status = status;
  f.body = std::move(body);
  f.count = count;
  return f;
}

Fault Fault::Delay(std::chrono::milliseconds delay, int count) {
  Fault f;
  f.kind = Kind::kDelay;
  f.delay = delay;
  f.count = count;
  return f;
}

Fault Fault::Close(int count) {
  Fault f;
  f.kind = Kind::kClose;
  f.count = count;
  return f;
}

Fault Fault::Truncate(int count, std::string body) {
  Fault f;
  f.kind = Kind::kTruncate;
  f.count = count;
  // Left empty, it means the endpoint's normal answer is the one cut short.
  f.body = std::move(body);
  return f;
}

Fault Fault::Redirect(std::string location, int count, int status) {
  Fault f;
  f.kind = Kind::kRedirect;
  f.location = std::move(location);
  f.count = count;
  // Replaces the default of 500; a call without a status gets 302 from the declaration.
  f.status = status;
  return f;
}

Fault Fault::Throw(int count) {
  Fault f;
  f.kind = Kind::kThrow;
  f.count = count;
  return f;
}

Fault Fault::Gather(int count) {
  Fault f;
  f.kind = Kind::kGather;
  f.count = count;
  // Gather(3) sets both to 3, so the three requests that get the fault make up one whole group.
  f.group = count;
  return f;
}

Fault Fault::HoldIppSend(int count) {
  Fault f;
  f.kind = Kind::kHoldIppSend;
  f.count = count;
  return f;
}

Fault Fault::MissIppPolls(int polls, int count) {
  Fault f;
  f.kind = Kind::kMissIppPolls;
  f.polls = polls;
  f.count = count;
  return f;
}

Fault Fault::HoldPrint(int count) {
  Fault f;
  f.kind = Kind::kHoldPrint;
  f.count = count;
  return f;
}

Fault Fault::Filler(uint64_t bytes, int count) {
  Fault f;
  f.kind = Kind::kFiller;
  // fillerInHeader stays false; a caller who wants endless header lines sets it on the result.
  f.fillerBytes = bytes;
  f.count = count;
  return f;
}

Fault Fault::CloseWhenIdle(std::chrono::milliseconds idle, CloseStyle style,
                           int count) {
  Fault f;
  f.kind = Kind::kCloseWhenIdle;
  f.idle = idle;
  f.closeStyle = style;
  f.count = count;
  return f;
}

Fault Fault::StallAfterHead(int count) {
  Fault f;
  f.kind = Kind::kStallAfterHead;
  f.count = count;
  return f;
}

Fault Fault::StallMidBody(int count) {
  Fault f;
  f.kind = Kind::kStallMidBody;
  f.count = count;
  return f;
}

}  // namespace skyquill::cloud
