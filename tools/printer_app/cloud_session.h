// SPDX-License-Identifier: Apache-2.0
// The library as the printer application holds it: loaded and bound once
// per server process, shared by the job threads of every printer, released
// when the server ends. One print of one document through the six exports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_uri.h"
#include "job_outcome.h"
#include "skyquill_loader.h"

namespace skyquill::printer_app {

// What a print needs from the IPP job it serves.
class JobHooks {
 public:
  virtual ~JobHooks() = default;
  virtual bool Canceled() = 0;
  // The job's state message: what is going on now.
  virtual void Report(const std::string& message) = 0;
  // Waits before the next attempt; false when the job was cancelled
  // meanwhile.
  virtual bool WaitBeforeRetry(std::chrono::milliseconds wait) = 0;
  // One record in the printer application's log.
  virtual void Log(bool error, const std::string& message) = 0;
};

struct RetryPolicy {
  std::chrono::milliseconds interval{std::chrono::seconds(30)};
  int attempts = 120;  // per copy, the first one included
};

struct PrintResult {
  JobOutcome outcome;          // of the last call made
  bool canceled = false;       // the job was cancelled before it ended
  std::vector<std::string> tasks;  // the print tasks the cloud started
};

class CloudSession {
 public:
  static CloudSession& Instance();

  // Loads the library beside this program and calls InitLumoModule. False
  // with `error` when the library cannot be loaded; a false
  // InitLumoModule only leaves the session unbound (every print then
  // reports the code StartSkyquill gives).
  bool Open(std::string& error);
  bool Bound() const { return bound_; }
  // Waits for the prints in progress, then UninitLumoModule.
  void Close();

  void SetRetryPolicy(RetryPolicy policy) { retry_ = policy; }

  // Prints `size` bytes `copies` times, one task each. Before a task has
  // started a cancelled job sends nothing more; a task that started for a
  // job cancelled meanwhile is cancelled at the cloud.
  PrintResult Print(const CloudPrinterAddress& printer,
                    const std::string& printerName, const uint8_t* data,
                    size_t size, int copies, JobHooks& hooks);

 private:
  CloudSession() = default;
  // One copy, retried as the policy says.
  JobOutcome PrintCopy(const CloudPrinterAddress& printer,
                       const std::string& printerName, const uint8_t* data,
                       size_t size, const std::string& progress,
                       JobHooks& hooks, PrintResult& result);
  void CancelTasks(const std::vector<std::string>& tasks, JobHooks& hooks);

  // Kept for the life of the process: the library is never unloaded.
  host::LoadedSkyquill* library_ = nullptr;
  bool bound_ = false;
  RetryPolicy retry_;

  // Prints in progress, so that Close waits for them.
  std::mutex lock_;
  std::condition_variable idle_;
  int inFlight_ = 0;
  bool closed_ = false;
};

}  // namespace skyquill::printer_app
