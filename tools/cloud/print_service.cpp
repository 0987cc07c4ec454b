// SPDX-License-Identifier: Apache-2.0
// Print cloud endpoints, each as authorise, read the request (see
// print_requests.h), look up, act. Every refusal names the header, member or
// byte offset at fault; error bodies never hold a member a client could take
// for success ("id", "filesList", "task").
#include "print_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "cloud_topology.h"
#include "document_format.h"
#include "print_requests.h"

namespace skyquill::cloud {
namespace {

namespace fs = std::filesystem;

HttpResponse PostOnly(const RecordedRequest& request) {
  HttpResponse r = HttpResponse::Error(
      405, "method " + request.method + " is not allowed; use POST");
  r.headers.emplace_back("Allow", "POST");
  return r;
}

HttpResponse Bad(const std::string& message) {
  return HttpResponse::Error(400, message);
}

// Output folder names come from the state, but never leave printOutputDir.
bool SafePathElement(const std::string& text) {
  // Dots are allowed characters, so "." and ".." would pass the loop below and have to be refused
  // by name. "SN-1.2" passes, "a/b" does not.
  if (text.empty() || text == "." || text == "..") return false;
  // The unsigned type matters: isalnum is undefined for the negative values a plain char can hold.
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

// The device of `user` whose devInfo.sn is `sn`, or null.
const nlohmann::json* FindDevice(const CloudState& state,
                                 const std::string& user,
                                 const std::string& sn) {
  // The search goes on after a user whose devices do not match, so several entries with one name
  // are all searched. The result points into the state and is valid only while that stays
  // unchanged.
  for (const auto& u : state.users) {
    if (u.name != user) continue;
    for (const auto& d : u.devices) {
      const nlohmann::json* s = DeviceSn(d);
      if (s && s->get<std::string>() == sn) return &d;
    }
  }
  return nullptr;
}

}  // namespace

// The forwarder's callback holds `this` and ends in OnIppReport, which takes lock_. The forwarder
// therefore has to be stopped before the service goes away.
PrintService::PrintService(const CloudState& state, const TokenRegistry& tokens,
                           std::string scope)
    : state_(state),
      tokens_(tokens),
      scope_(std::move(scope)),
      forwarder_([this](const std::string& id,
                        const IppJobReport& report) { OnIppReport(id, report); },
                 std::chrono::milliseconds(state.ippTimeoutMs)) {}

// The worker thread uses this object's members, and destroying a std::thread that is still
// joinable ends the program, so it is joined first.
PrintService::~PrintService() { Stop(); }

void PrintService::Start() {
  std::lock_guard<std::mutex> lock(lock_);
  // Clearing the flag allows a Start after a Stop. The joinable test keeps a second Start from
  // replacing a worker that is still running.
  stopping_ = false;
  if (!worker_.joinable()) worker_ = std::thread([this] { Worker(); });
  forwarder_.Start();
}

void PrintService::Stop() {
  {
    // The flag is set under the lock so that the worker cannot miss it between testing it and
    // going to sleep.
    std::lock_guard<std::mutex> lock(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Both stops happen outside the lock: the worker needs lock_ to wake up and leave its loop, and
  // a report from the forwarder needs it in OnIppReport.
  if (worker_.joinable()) worker_.join();
  forwarder_.Stop();
}

bool PrintService::Authorize(const RecordedRequest& request, IssuedToken* token,
                             HttpResponse* refusal) const {
  // On success `token` names the user, and the endpoints limit their lookups of folders, files,
  // devices and tasks to that user.
  return RequireBearer(request, tokens_, scope_, token, refusal);
}

HttpResponse PrintService::Folder(const RecordedRequest& request) {
  if (request.method != "POST") return PostOnly(request);
  IssuedToken token;
  HttpResponse refusal;
  if (!Authorize(request, &token, &refusal)) return refusal;
  FolderFields fields;
  if (!ReadFolderRequest(request, &fields, &refusal)) return refusal;
  std::string id = "fld-" + RandomText(12);
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Only the owner is kept, which is what Upload checks. The name and description are just
    // echoed in the answer.
    folders_[id] = token.user;
  }
  // The extra pair of braces makes filesList an array holding one object; without it the name and
  // value pairs would form a plain object.
  return HttpResponse::Json(200, {{"filesList",
                                   {{{"id", id},
                                     {"fileName", fields.fileName},
                                     {"mimeType", kFolderMimeType},
                                     {"description", fields.description}}}}});
}

HttpResponse PrintService::Upload(const RecordedRequest& request) {
  if (request.method != "POST") return PostOnly(request);
  IssuedToken token;
  HttpResponse refusal;
  if (!Authorize(request, &token, &refusal)) return refusal;
  UploadFields fields;
  if (!ReadUploadRequest(request, &fields, &refusal)) return refusal;
  StoredFile file;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = folders_.find(fields.parentFolder);
    // An unknown folder and another user's folder get the same answer, so a client cannot tell
    // from it whether an id exists.
    if (it == folders_.end() || it->second != token.user) {
      return HttpResponse::Error(
          404, "description part: parentFolder \"" + fields.parentFolder +
                   "\" is not a folder of user " + token.user);
    }
    file.id = "fil-" + RandomText(12);
    file.user = token.user;
    file.folderId = fields.parentFolder;
    file.fileName = fields.fileName;
    // The stored file shares the request's body and remembers where its part lies, so no bytes are
    // copied until the file is printed.
    file.body = fields.body;
    file.offset = fields.fileOffset;
    file.length = fields.fileLength;
    files_[file.id] = file;
  }
  return HttpResponse::Json(200, {{"id", file.id},
                                  {"fileName", file.fileName},
                                  {"parentFolder", file.folderId},
                                  {"size", file.length}});
}

// Execute turns an uploaded file into a task. With no delay and no print hold it prints before
// answering; otherwise the task stays queued for Worker or ReleasePrint.
HttpResponse PrintService::Execute(const RecordedRequest& request,
                                   const ExecuteHolds& holds) {
  if (request.method != "POST") return PostOnly(request);
  IssuedToken token;
  HttpResponse refusal;
  if (!Authorize(request, &token, &refusal)) return refusal;
  ExecuteFields fields;
  if (!ReadExecuteRequest(request, &fields, &refusal)) return refusal;
  const std::string& sn = fields.sn;
  const nlohmann::json* device = FindDevice(state_, token.user, sn);
  if (!device) {
    return HttpResponse::Error(
        404, "printInfo.sn \"" + sn + "\" is no device of user " + token.user);
  }
  const nlohmann::json& devInfo = (*device)["devInfo"];
  // The contains test has to come first, since indexing a const JSON object with an absent key is
  // undefined.
  if (!devInfo.contains("prodId") || devInfo["prodId"] != fields.prodId) {
    return Bad("printInfo.prodId \"" + fields.prodId +
               "\" is not the prodId of device " + sn);
  }
  // The sn becomes a folder name below printOutputDir. It has already matched a device in the
  // state, so a bad one is the state's fault and not the client's, hence 500.
  if (!SafePathElement(sn)) {
    return HttpResponse::Error(
        500, "device sn \"" + sn + "\" cannot name an output folder");
  }
  const std::string& fileId = fields.fileId;
  // The lock is held to the end of the method, because the file iterator, the new entry and
  // PrintLocked all depend on the maps staying as they are.
  std::lock_guard<std::mutex> lock(lock_);
  auto file = files_.find(fileId);
  if (file == files_.end() || file->second.user != token.user) {
    return HttpResponse::Error(404, "filesList[0].id \"" + fileId +
                                        "\" is not a file of user " +
                                        token.user);
  }
  TaskEntry entry;
  entry.task.id = "tsk-" + RandomText(12);
  entry.task.user = token.user;
  entry.task.fileId = fileId;
  entry.task.sn = sn;
  fs::path folder = fs::path(state_.printOutputDir) / sn;
  entry.task.prnPath = (folder / (entry.task.id + ".prn")).string();
  entry.task.recordPath = (folder / (entry.task.id + ".json")).string();
  entry.fileId = fileId;
  entry.ippUri = PrinterUriOf(state_, token.user, sn);
  entry.jobName = fields.job.jobId;
  entry.held = holds.print;
  entry.holdIppSend = holds.ippSend;
  entry.missedIppPolls = holds.missedIppPolls;
  std::string head;
  // The format is judged from the first bytes of the file part, or from all of it when it is
  // shorter than kFormatHeadSize.
  const size_t headSize = std::min(file->second.length, kFormatHeadSize);
  // A file has its body until its first successful print; after that the bytes come from the
  // printed copy, so one upload can be printed repeatedly.
  if (file->second.body) {
    file->second.body->Read(file->second.offset, headSize, &head);
  } else {
    ReadFileRange(file->second.printedPath, 0, headSize, &head);
  }
  entry.record = {{"taskId", entry.task.id},
                  {"user", token.user},
                  {"fileId", fileId},
                  // The folder this cloud handed out; tests compare bodies
                  // against it.
                  {"folderId", file->second.folderId},
                  {"fileName", file->second.fileName},
                  {"size", file->second.length},
                  {"format", DocumentFormatOf(head)},
                  {"sn", sn},
                  {"prodId", fields.prodId},
                  {"convertInfo", fields.convertInfo},
                  {"printInfo", fields.printInfo},
                  {"job",
                   {{"jobId", fields.job.jobId},
                    {"jobReq", fields.job.jobReq},
                    {"jobStatus", fields.job.jobStatus}}}};
  // The steady clock keeps the delay right even if the system time is changed meanwhile.
  entry.due = std::chrono::steady_clock::now() +
              std::chrono::milliseconds(state_.printDelayMs);
  // The id is copied before the entry is moved away. References into a std::map survive later
  // insertions, so `stored` stays good for the rest of the method.
  std::string id = entry.task.id;
  auto& stored = tasks_[id] = std::move(entry);
  taskOrder_.push_back(id);
  // Printing here lets the answer carry the outcome: printed or failed, or still queued if the job
  // went on to an IPP printer. Otherwise the worker is woken to work out its next due time anew.
  if (state_.printDelayMs == 0 && !holds.print) {
    PrintLocked(stored);
  } else {
    changed_.notify_all();
  }
  return HttpResponse::Json(
      200,
      {{"task", {{"id", id}, {"status", TaskStatusName(stored.task.status)}}}});
}

HttpResponse PrintService::Cancel(const RecordedRequest& request) {
  if (request.method != "POST") return PostOnly(request);
  IssuedToken token;
  HttpResponse refusal;
  if (!Authorize(request, &token, &refusal)) return refusal;
  if (request.Header("Content-Type") != "application/json") {
    return Bad("header Content-Type must be \"application/json\", got \"" +
               request.Header("Content-Type") + "\"");
  }
  if (!request.Body().empty()) {
    return Bad("the cancel request has an empty body, got " +
               std::to_string(request.Body().size()) + " bytes");
  }
  // The prefix is cut off by length without being compared, so only targets that begin with
  // kTaskPathPrefix may be routed here.
  std::string id = request.target.substr(std::string(kTaskPathPrefix).size());
  if (id.empty()) return HttpResponse::Error(404, "no task id in the path");
  std::lock_guard<std::mutex> lock(lock_);
  auto it = tasks_.find(id);
  if (it == tasks_.end() || it->second.task.user != token.user) {
    return HttpResponse::Error(404, "task \"" + id +
                                        "\" is not a task of "
                                        "user " +
                                        token.user);
  }
  TaskEntry& entry = it->second;
  // Only a printed task is a conflict. One that is already cancelled or failed passes both
  // branches below untouched and is answered with its present status, so a cancel can be repeated.
  if (entry.task.status == PrintTask::Status::kPrinted) {
    return HttpResponse::Error(409, "task \"" + id + "\" has already printed");
  }
  // The forwarder is asked only about a queued task it was given. If it manages to cancel, the
  // next branch marks the task cancelled just like one that was never forwarded.
  if (entry.task.status == PrintTask::Status::kQueued && entry.forwarded &&
      !forwarder_.Cancel(id)) {
    // The printer has the job: its final state decides the task's.
    entry.record["ipp"]["cancelRequested"] = true;
    WriteRecordLocked(entry);
  } else if (entry.task.status == PrintTask::Status::kQueued) {
    // This is enough to keep the task from printing, since both Worker and ReleasePrint pass over
    // entries that are no longer queued.
    entry.task.status = PrintTask::Status::kCancelled;
    WriteRecordLocked(entry);
    changed_.notify_all();
  }
  return HttpResponse::Json(
      200,
      {{"task", {{"id", id}, {"status", TaskStatusName(entry.task.status)}}}});
}

// The caller holds lock_. The whole file is rewritten each time, with the status taken from the
// task at that moment, so the status must be settled before the call.
void PrintService::WriteRecordLocked(TaskEntry& entry) {
  std::error_code ec;
  fs::create_directories(fs::path(entry.task.recordPath).parent_path(), ec);
  entry.record["status"] = TaskStatusName(entry.task.status);
  std::ofstream out(entry.task.recordPath, std::ios::binary | std::ios::trunc);
  // By default dump throws on text that is not valid UTF-8; here such bytes are replaced, so an
  // odd file name cannot stop the record from being written.
  out << entry.record.dump(2, ' ', false,
                           nlohmann::json::error_handler_t::replace)
      << "\n";
}

// The caller holds lock_, and keeps it during the copy, so other requests wait meanwhile. A
// missing file, a failed open or a failed copy all end as kFailed.
void PrintService::PrintLocked(TaskEntry& entry) {
  auto file = files_.find(entry.fileId);
  std::error_code ec;
  fs::create_directories(fs::path(entry.task.prnPath).parent_path(), ec);
  bool printed = false;
  int out = ::open(entry.task.prnPath.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out >= 0) {
    if (file != files_.end()) {
      StoredFile& stored = file->second;
      printed = stored.body
                    ? stored.body->CopyTo(stored.offset, stored.length, out)
                    : CopyFileRange(stored.printedPath, 0, stored.length, out);
    }
    // close comes first in the expression so that the descriptor is released even after a failed
    // copy. Its result counts too, as some write errors show up only on closing.
    printed = ::close(out) == 0 && printed;
  }
  entry.task.status =
      printed ? PrintTask::Status::kPrinted : PrintTask::Status::kFailed;
  // `printed` can be true only if the file was found, so the iterator may be used here.
  if (printed && file->second.body) {
    // The printed copy serves any later read, so the upload is let go.
    file->second.body.reset();
    // The printed copy holds just the file part, so reading now starts at 0; the length stays the
    // same.
    file->second.offset = 0;
    file->second.printedPath = entry.task.prnPath;
  }
  // This has to follow the status assignment above, because it sets the task back to queued, and
  // precede the record, so that the written file shows that status and the "ipp" member.
  if (printed && !entry.ippUri.empty()) ForwardLocked(entry);
  WriteRecordLocked(entry);
  changed_.notify_all();
}

void PrintService::ForwardLocked(TaskEntry& entry) {
  // The task is queued again until the printer's outcome is known, which keeps WaitForTask
  // waiting. The forwarded flag stops Worker from printing it a second time.
  entry.task.status = PrintTask::Status::kQueued;
  entry.forwarded = true;
  entry.record["ipp"] = {{"printerUri", entry.ippUri},
                         {"jobName", entry.jobName}};
  // This runs under lock_, which is not recursive, so the forwarder must not deliver a report from
  // inside Submit.
  forwarder_.Submit({entry.task.id, entry.ippUri, entry.task.prnPath,
                     entry.jobName, entry.task.user, entry.holdIppSend,
                     entry.missedIppPolls});
}

void PrintService::OnIppReport(const std::string& taskId,
                               const IppJobReport& report) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = tasks_.find(taskId);
  if (it == tasks_.end()) return;
  TaskEntry& entry = it->second;
  nlohmann::json& ipp = entry.record["ipp"];
  // A zero or empty field means that the report has nothing new on it, so what earlier reports
  // recorded is kept.
  if (report.jobId != 0) ipp["jobId"] = report.jobId;
  if (!report.jobState.empty()) ipp["jobState"] = report.jobState;
  if (!report.status.empty()) ipp["status"] = report.status;
  if (!report.statusMessage.empty()) {
    ipp["statusMessage"] = report.statusMessage;
  }
  if (!report.cancelStatus.empty()) ipp["cancelStatus"] = report.cancelStatus;
  // Only a queued task can change. If it was cancelled already, a late report of success is still
  // noted in the record but does not turn it into a printed one.
  if (entry.task.status == PrintTask::Status::kQueued) {
    switch (report.outcome) {
      // The task stays queued, so a later report can still settle it.
      case IppJobReport::Outcome::kPending:
        break;
      case IppJobReport::Outcome::kPrinted:
        entry.task.status = PrintTask::Status::kPrinted;
        break;
      case IppJobReport::Outcome::kCancelled:
        entry.task.status = PrintTask::Status::kCancelled;
        break;
      case IppJobReport::Outcome::kFailed:
        entry.task.status = PrintTask::Status::kFailed;
        break;
    }
  }
  WriteRecordLocked(entry);
  changed_.notify_all();
}

// Each round prints what is due and then sleeps until the earliest remaining due time. The lock is
// held from the test of stopping_ until the wait releases it, so no wake-up gets lost in between.
void PrintService::Worker() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    auto next = std::chrono::steady_clock::time_point::max();
    auto now = std::chrono::steady_clock::now();
    // PrintLocked changes entries but neither adds nor removes any, so the loop over the map stays
    // valid.
    for (auto& [id, entry] : tasks_) {
      if (entry.task.status != PrintTask::Status::kQueued || entry.forwarded ||
          entry.held) {
        continue;
      }
      if (entry.due <= now) {
        PrintLocked(entry);
      } else if (entry.due < next) {
        next = entry.due;
      }
    }
    // With tasks due in 200 ms and 500 ms the worker sleeps for 200. With nothing due at all it
    // sleeps until it is notified; an early wake-up only costs another scan.
    if (next == std::chrono::steady_clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
}

// Prints on the caller's thread without regard to the task's due time. The result says that the
// task was held and has been handled, not that the print succeeded.
bool PrintService::ReleasePrint(const std::string& id) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = tasks_.find(id);
  if (it == tasks_.end() || !it->second.held ||
      it->second.task.status != PrintTask::Status::kQueued) {
    return false;
  }
  // Clearing the hold first makes a second release of the same task return false.
  it->second.held = false;
  PrintLocked(it->second);
  return true;
}

// lock_ is not taken here, so reports and requests can go on while the caller waits.
bool PrintService::WaitForHeldIppSend(const std::string& id,
                                      std::chrono::milliseconds timeout) {
  return forwarder_.WaitForHeldSend(id, timeout);
}

bool PrintService::ReleaseIppSend(const std::string& id) {
  return forwarder_.ReleaseSend(id);
}

std::vector<PrintTask> PrintService::Tasks() const {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<PrintTask> out;
  // Task ids are random and the map sorts by them, so taskOrder_ is what gives the order of
  // creation. Each id in it was added together with its entry, so at() finds it.
  for (const auto& id : taskOrder_) out.push_back(tasks_.at(id).task);
  return out;
}

std::optional<PrintTask> PrintService::Task(const std::string& id) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  return it->second.task;
}

bool PrintService::WaitForTask(const std::string& id,
                               std::chrono::milliseconds timeout,
                               PrintTask* task) const {
  std::unique_lock<std::mutex> lock(lock_);
  // An id that is not known yet is waited for as well, until it appears and settles or the time
  // runs out. A forwarded task counts as settled only once the printer's outcome is in.
  bool done = changed_.wait_for(lock, timeout, [&] {
    auto it = tasks_.find(id);
    return it != tasks_.end() &&
           it->second.task.status != PrintTask::Status::kQueued;
  });
  // The task is looked up again whatever the result, so after a timeout the caller still gets its
  // current state.
  auto it = tasks_.find(id);
  if (task && it != tasks_.end()) *task = it->second.task;
  return done;
}

bool PrintService::WaitForRecord(
    const std::string& id, std::chrono::milliseconds timeout,
    const std::function<bool(const nlohmann::json&)>& until,
    nlohmann::json* record) const {
  std::unique_lock<std::mutex> lock(lock_);
  // `until` is called with lock_ held, possibly many times, so it should be quick and must not
  // call methods of this service that take the lock.
  bool done = changed_.wait_for(lock, timeout, [&] {
    auto it = tasks_.find(id);
    return it != tasks_.end() && until(it->second.record);
  });
  auto it = tasks_.find(id);
  if (record && it != tasks_.end()) *record = it->second.record;
  return done;
}

std::optional<std::string> PrintService::FileBytes(
    const std::string& fileId) const {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = files_.find(fileId);
  if (it == files_.end()) return std::nullopt;
  const StoredFile& file = it->second;
  std::string bytes;
  bool read = file.body
                  ? file.body->Read(file.offset, file.length, &bytes)
                  : ReadFileRange(file.printedPath, 0, file.length, &bytes);
  // A read that succeeds but comes up short is treated as a failure, so the caller gets either the
  // whole file or nothing.
  if (!read || bytes.size() != file.length) return std::nullopt;
  return bytes;
}

}  // namespace skyquill::cloud
