// SPDX-License-Identifier: Apache-2.0
// Records the services share and the facade hands to tests: a print task as
// the print service keeps it, and an access token as the account service
// issued it.
#pragma once

#include <string>

namespace skyquill::cloud {

// A print task as the print service keeps it.
struct PrintTask {
  enum class Status { kQueued, kPrinted, kCancelled, kFailed };
  std::string id;
  std::string user;
  std::string fileId;
  std::string sn;
  Status status = Status::kQueued;
  std::string prnPath;     // where the file lands (or would have)
  std::string recordPath;  // the JSON record beside it
};

// "queued", "printed", "cancelled", "failed": the words of answers and
// records.
const char* TaskStatusName(PrintTask::Status status);

// An access token as issued; only for tests that check secrets stay out of
// logs, and for tests that need a token without a sign-in.
struct IssuedToken {
  std::string token;
  std::string user;
  std::string clientId;
  std::string scope;
};

}  // namespace skyquill::cloud
