// SPDX-License-Identifier: Apache-2.0
// The print cloud: print folders, multipart uploads, print execution with
// the printer's output folder as the "paper", and task cancel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud_records.h"
#include "cloud_state.h"
#include "http_exchange.h"
#include "ipp_forwarder.h"
#include "token_registry.h"

namespace skyquill::cloud {

// Test-only holds and faults of one execute (see Fault).
struct ExecuteHolds {
  bool print = false;    // the task stays queued until ReleasePrint
  bool ippSend = false;  // its Print-Job waits for ReleaseIppSend
  int missedIppPolls = 0;
};

class PrintService {
 public:
  PrintService(const CloudState& state, const TokenRegistry& tokens,
               std::string scope);
  ~PrintService();

  HttpResponse Folder(const RecordedRequest& request);
  HttpResponse Upload(const RecordedRequest& request);
  HttpResponse Execute(const RecordedRequest& request,
                       const ExecuteHolds& holds = {});
  HttpResponse Cancel(const RecordedRequest& request);

  void Start();
  void Stop();  // queued tasks stay queued

  std::vector<PrintTask> Tasks() const;
  std::optional<PrintTask> Task(const std::string& id) const;
  bool WaitForTask(const std::string& id, std::chrono::milliseconds timeout,
                   PrintTask* task) const;
  bool ReleasePrint(const std::string& id);
  bool WaitForHeldIppSend(const std::string& id,
                          std::chrono::milliseconds timeout);
  bool ReleaseIppSend(const std::string& id);
  std::optional<std::string> FileBytes(const std::string& fileId) const;
  // Waits until `until` holds for the task's record; false on time-out.
  bool WaitForRecord(const std::string& id, std::chrono::milliseconds timeout,
                     const std::function<bool(const nlohmann::json&)>& until,
                     nlohmann::json* record) const;

 private:
  struct StoredFile {
    std::string id;
    std::string user;
    std::string folderId;
    std::string fileName;
    // The upload body that holds the file part; released once the file is
    // printed, from then on its bytes are read from `printedPath`.
    std::shared_ptr<const RequestBody> body;
    size_t offset = 0;
    size_t length = 0;
    std::string printedPath;
  };
  struct TaskEntry {
    PrintTask task;
    nlohmann::json record;
    std::string fileId;
    std::chrono::steady_clock::time_point due;
    // Forwarding: the printer, the IPP job-name, and whether the printer has
    // the task (it stays queued until the job's final state is known).
    std::string ippUri;
    std::string jobName;
    bool forwarded = false;
    bool held = false;  // test-only: waits for ReleasePrint
    bool holdIppSend = false;  // test-only, see ExecuteHolds
    int missedIppPolls = 0;
  };

  bool Authorize(const RecordedRequest& request, IssuedToken* token,
                 HttpResponse* refusal) const;
  // Writes the task's files; called with lock_ held.
  void PrintLocked(TaskEntry& entry);
  void WriteRecordLocked(TaskEntry& entry);
  void Worker();
  void ForwardLocked(TaskEntry& entry);
  void OnIppReport(const std::string& taskId, const IppJobReport& report);

  const CloudState& state_;
  const TokenRegistry& tokens_;
  std::string scope_;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::string> folders_;  // id -> user
  std::map<std::string, StoredFile> files_;
  std::map<std::string, TaskEntry> tasks_;
  std::vector<std::string> taskOrder_;
  bool stopping_ = false;
  std::thread worker_;
  // Last, so that its thread ends before what its reports touch.
  IppForwarder forwarder_;
};

}  // namespace skyquill::cloud
