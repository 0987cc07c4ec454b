// SPDX-License-Identifier: Apache-2.0
// The calling order is skyquill-print's: StartSkyquill, SkyquillDataUpload,
// StopSkyquill per copy, between one InitLumoModule and one
// UninitLumoModule for the whole process.
#include "cloud_session.h"

namespace skyquill::printer_app {
namespace {

// Names passed to OutcomeOf along with the result code, so the outcome is tied to the call that
// gave it.
constexpr char kStart[] = "StartSkyquill";
constexpr char kUpload[] = "SkyquillDataUpload";

}  // namespace

// Allocated and never deleted, so no destructor runs at process exit under a job thread that still
// uses the session.
CloudSession& CloudSession::Instance() {
  static CloudSession* session = new CloudSession();
  return *session;
}

// True means the library is loaded, not that the account service is bound; bound_ keeps that
// answer, and Close() releases the service only if it was.
bool CloudSession::Open(std::string& error) {
  std::unique_ptr<host::LoadedSkyquill> loaded =
      host::LoadedSkyquill::LoadBesideExecutable(error);
  if (!loaded) return false;
  library_ = loaded.release();
  bound_ = library_->Exports().InitLumoModule();
  return true;
}

void CloudSession::Close() {
  std::unique_lock<std::mutex> guard(lock_);
  // Set before the wait, under the lock Print() takes for its check, so no new job can join while
  // the running ones drain.
  closed_ = true;
  // A job thread the framework did not wait for may still be inside an
  // export; the account service must outlive it.
  idle_.wait_for(guard, std::chrono::seconds(30),
                 [this] { return inFlight_ == 0; });
  // If a job is still in flight after the 30 seconds, the service stays bound rather than being
  // taken from under it. Clearing bound_ keeps a second Close() from releasing it twice.
  if (library_ && bound_ && inFlight_ == 0) {
    library_->Exports().UninitLumoModule();
    bound_ = false;
  }
}

PrintResult CloudSession::Print(const CloudPrinterAddress& printer,
                                const std::string& printerName,
                                const uint8_t* data, size_t size, int copies,
                                JobHooks& hooks) {
  PrintResult result;
  {
    // The check and the count share one lock: either Close() sees this job in inFlight_, or this
    // job sees closed_.
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || library_ == nullptr) {
      result.outcome = OutcomeOf(kStart, kAccountNotBound, printer.productId);
      return result;
    }
    ++inFlight_;
  }
  if (copies < 1) copies = 1;
  for (int copy = 1; copy <= copies; ++copy) {
    const std::string progress =
        copies == 1 ? std::string("Sending the document to the print cloud.")
                    : "Sending copy " + std::to_string(copy) + " of " +
                          std::to_string(copies) + " to the print cloud.";
    result.outcome =
        PrintCopy(printer, printerName, data, size, progress, hooks, result);
    // The first copy that fails or is cancelled ends the job. Tasks of earlier copies stay in
    // result.tasks.
    if (result.canceled ||
        result.outcome.disposition != Disposition::kPrinted) {
      break;
    }
  }
  // Cancels the tasks of all copies started so far: if copy 2 of 3 is cancelled after its upload,
  // both task 1 and task 2 go. It calls an export, so it must run before inFlight_ drops and
  // Close() may release the service.
  if (result.canceled) CancelTasks(result.tasks, hooks);
  {
    std::lock_guard<std::mutex> guard(lock_);
    --inFlight_;
  }
  idle_.notify_all();
  return result;
}

// Sends one copy, with a new job for each attempt, until it succeeds, fails for good, runs out of
// attempts or is cancelled. A cancel is told through result.canceled, not through the returned
// outcome.
JobOutcome CloudSession::PrintCopy(const CloudPrinterAddress& printer,
                                   const std::string& printerName,
                                   const uint8_t* data, size_t size,
                                   const std::string& progress,
                                   JobHooks& hooks, PrintResult& result) {
  const host::SkyquillExports& ex = library_->Exports();
  JobOutcome outcome;
  for (int attempt = 1;; ++attempt) {
    if (hooks.Canceled()) {
      result.canceled = true;
      return outcome;
    }
    hooks.Report(progress);
    const SkyquillPrinter target{printerName, printer.productId};
    std::string jobId;
    // Follows the call being made, so a failure below is explained for the right function.
    const char* function = kStart;
    int32_t rc = ex.StartSkyquill(target, jobId);
    if (rc == kSuccess) {
      function = kUpload;
      if (hooks.Canceled()) {
        // Nothing of the document has left yet.
        ex.StopSkyquill(jobId);
        result.canceled = true;
        return outcome;
      }
      const SkyquillJob job{jobId, 0, 0};
      std::string taskId;
      rc = ex.SkyquillDataUpload(data, size, printer.productId,
                                 printer.deviceId, job, taskId);
      // Recorded before the cancel check below, since CancelTasks can only reach tasks in this
      // list.
      if (rc == kSuccess) result.tasks.push_back(taskId);
      // Runs after a failed upload too, so a retry does not leave the previous job open.
      ex.StopSkyquill(jobId);
      if (rc == kSuccess) {
        hooks.Log(false, "The print cloud started task " + taskId + ".");
        // The document is already at the print cloud, so the outcome stays a success and Print()
        // cancels the task afterwards.
        if (hooks.Canceled()) result.canceled = true;
        return OutcomeOf(function, rc, printer.productId);
      }
    }
    outcome = OutcomeOf(function, rc, printer.productId);
    if (outcome.disposition != Disposition::kRetry) {
      hooks.Log(true, outcome.message);
      return outcome;
    }
    // With 3 attempts, the first and second failure wait and try again, and the third gives up.
    if (attempt >= retry_.attempts) {
      outcome = GiveUp(outcome, attempt);
      hooks.Log(true, outcome.message);
      return outcome;
    }
    const std::string waiting =
        outcome.message + " Attempt " + std::to_string(attempt) + " of " +
        std::to_string(retry_.attempts) + " failed.";
    hooks.Log(true, waiting);
    hooks.Report(waiting);
    // False means the wait ended in a cancel, so no further attempt is made.
    if (!hooks.WaitBeforeRetry(retry_.interval)) {
      result.canceled = true;
      return outcome;
    }
  }
}

void CloudSession::CancelTasks(const std::vector<std::string>& tasks,
                               JobHooks& hooks) {
  // A task that cannot be cancelled is logged and the loop goes on, so one failure does not leave
  // the remaining tasks printing.
  for (const std::string& task : tasks) {
    const int32_t rc = library_->Exports().CancelSkyquill(task);
    if (rc == kSuccess) {
      hooks.Log(false, "Cancelled task " + task + " at the print cloud.");
    } else {
      hooks.Log(true, OutcomeOf("CancelSkyquill", rc, {}).message);
    }
  }
}

}  // namespace skyquill::printer_app
