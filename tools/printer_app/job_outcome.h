// SPDX-License-Identifier: Apache-2.0
// What a result code of the library means for an IPP job and its printer:
// whether the job is retried, ends with an error, or stops the printer until
// the user has done something; and the message the user reads.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::printer_app {

enum class Disposition {
  kPrinted,      // the task started
  kRetry,        // the cloud or the network may come back: try again later
  kAbortJob,     // this job cannot print; the next one may
  kStopPrinter,  // no job can print until the user acts; the printer stops
};

struct JobOutcome {
  Disposition disposition = Disposition::kPrinted;
  // The job-state-reasons keywords the outcome adds (PAPPL's bits).
  unsigned jobReasons = 0;
  // For the job's and the printer's state: the code, its meaning from the
  // public header and what to do. Never a token or a byte of a document.
  std::string message;
};

// `function` names the export that returned `code`; `productId` is the
// printer's, for the advice on an unknown printer.
JobOutcome OutcomeOf(const char* function, int32_t code,
                     const std::string& productId);

// A retried outcome after the last attempt: the job ends with an error.
JobOutcome GiveUp(JobOutcome retried, int attempts);

}  // namespace skyquill::printer_app
