// SPDX-License-Identifier: Apache-2.0
// The table of dispositions. A transport failure, a route or token that
// could not be had and a device list that did not come are worth waiting
// out; an answer of the print cloud that the library cannot read is not
// (the file may already be printing); the account and the terms are the
// user's to fix, as is a printer the account does not have.
#include "job_outcome.h"

#include <pappl/pappl.h>

#include "skyquill/skyquill.h"

namespace skyquill::printer_app {
namespace {

Disposition DispositionOf(int32_t code) {
  switch (code) {
    case kSuccess:
      return Disposition::kPrinted;
    case kNoSmartHomeToken:
    case kNoSmartHomeDomain:
    case kNoDeviceList:
    case kNoPrintCloudToken:
    case kNoPrintServiceUrl:
    case kSignInTimedOut:
    case kPrintTransportFailed:
      return Disposition::kRetry;
    case kAccountNotBound:
    case kAccountStateUnusable:
    case kTermsNotAccepted:
    case kPrinterNotFound:
      return Disposition::kStopPrinter;
    default:
      return Disposition::kAbortJob;
  }
}

std::string WhatToDo(int32_t code, const std::string& productId) {
  const std::string resume =
      " Then resume the printer (its page in the web interface, or "
      "skyquill-printer-app resume -d NAME).";
  switch (code) {
    case kAccountNotBound:
      return "Check that the printer application runs from a host "
             "installation folder with the account service beside it." +
             resume;
    case kAccountStateUnusable:
      return "Sign in with the desktop host." + resume;
    case kTermsNotAccepted:
      return "Accept the current terms of use in the desktop host." + resume;
    case kPrinterNotFound:
      return "The account has no printer with product id " + productId +
             ": register it with the account, or delete this printer and add "
             "it again with the right device URI "
             "(skyquill://PRODUCT-ID/DEVICE-ID)." +
             resume;
    default:
      switch (DispositionOf(code)) {
        case Disposition::kRetry:
          return "The job is tried again shortly.";
        case Disposition::kAbortJob:
          return "This job was not printed; send it again later.";
        default:
          return {};
      }
  }
}

}  // namespace

JobOutcome OutcomeOf(const char* function, int32_t code,
                     const std::string& productId) {
  JobOutcome outcome;
  outcome.disposition = DispositionOf(code);
  switch (outcome.disposition) {
    case Disposition::kPrinted:
      outcome.jobReasons = PAPPL_JREASON_JOB_COMPLETED_SUCCESSFULLY;
      break;
    case Disposition::kRetry:
      outcome.jobReasons = PAPPL_JREASON_JOB_QUEUED;
      break;
    case Disposition::kAbortJob:
      outcome.jobReasons =
          PAPPL_JREASON_ABORTED_BY_SYSTEM | PAPPL_JREASON_ERRORS_DETECTED;
      break;
    case Disposition::kStopPrinter:
      outcome.jobReasons = PAPPL_JREASON_ABORTED_BY_SYSTEM |
                           PAPPL_JREASON_PRINTER_STOPPED;
      break;
  }
  if (code == kSuccess) return outcome;
  const ResultCodeText* text = FindResultCodeText(code);
  outcome.message = std::string(function) + " returned " +
                    std::to_string(code) + ": " +
                    (text ? text->meaning : "a code the library never returns.") +
                    " " + WhatToDo(code, productId);
  return outcome;
}

JobOutcome GiveUp(JobOutcome retried, int attempts) {
  retried.disposition = Disposition::kAbortJob;
  retried.jobReasons =
      PAPPL_JREASON_ABORTED_BY_SYSTEM | PAPPL_JREASON_ERRORS_DETECTED;
  const std::string later = "The job is tried again shortly.";
  const size_t at = retried.message.rfind(later);
  if (at != std::string::npos) retried.message.erase(at);
  retried.message += "Gave up after " + std::to_string(attempts) +
                     (attempts == 1 ? " attempt" : " attempts") +
                     "; send the job again later.";
  return retried;
}

}  // namespace skyquill::printer_app
