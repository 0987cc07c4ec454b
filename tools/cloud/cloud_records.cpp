// SPDX-License-Identifier: Apache-2.0
// The words of task statuses.
#include "cloud_records.h"

namespace skyquill::cloud {

const char* TaskStatusName(PrintTask::Status status) {
  switch (status) {
    case PrintTask::Status::kQueued:
      return "queued";
    case PrintTask::Status::kPrinted:
      return "printed";
    case PrintTask::Status::kCancelled:
      return "cancelled";
    case PrintTask::Status::kFailed:
      return "failed";
  }
  return "?";
}

}  // namespace skyquill::cloud
