// SPDX-License-Identifier: Apache-2.0
// Print-Job, Get-Job-Attributes and Cancel-Job over libcups, one connection
// per operation, each wait bounded and given up when the cloud stops.
#include "ipp_forwarder.h"

#include <cups/cups.h>
#include <cups/ipp.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace skyquill::cloud {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sends queued files to IPP printers and follows the jobs until they are printed, cancelled or
// failed. Submit and Cancel change a job table under one mutex and wake a single worker thread.
// The worker picks a step, copies the job, talks to the printer with the mutex free, writes the
// result back and tells the listener of changes. Nothing is sent before Start; Stop cuts running
// waits short through an atomic flag and joins the worker. A send can also be held before the
// printer's answer is read, until it is released.
constexpr milliseconds kSlice{250};
constexpr milliseconds kFirstPoll{50};
constexpr milliseconds kLongestPoll{1000};
// A printer that stops answering after it took the job fails the task only
// after this many polls in a row go unanswered.
constexpr int kPollFailuresAllowed = 3;
constexpr size_t kChunk = 64 * 1024;
constexpr char kDocumentFormat[] = "application/octet-stream";

using IppMessage = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// Never prompt: the worker has no terminal, and a prompt would hang it.
const char* NoPassword(const char*, http_t*, const char*, const char*,
                       void*) {
  return nullptr;
}

std::string StatusName(ipp_status_t status) { return ippErrorString(status); }

// One connection, its waits bounded by a deadline that the sender moves on
// after each chunk, and cut short when the forwarder is told to stop.
class IppConnection {
 public:
  IppConnection(milliseconds timeout, const std::atomic<bool>& abandon)
      : timeout_(timeout), abandon_(abandon) {}

  bool Open(const IppPrinterAddress& address, std::string* error) {
    Extend();
    // Connected in slices so that a stop never waits a whole time-out. A
    // slice that ends early was a refusal (libcups calls both "timed out").
    std::string where = address.host + ":" + std::to_string(address.port);
    while (!abandon_) {
      auto start = Clock::now();
      auto left = std::chrono::duration_cast<milliseconds>(deadline_ - start);
      if (left.count() <= 0) break;
      // A time-out of 600 ms is tried as slices of 250, 250 and about 100 ms, with the stop flag
      // read before each.
      milliseconds slice = std::min(left, kSlice);
      http_.reset(httpConnect2(
          address.host.c_str(), address.port, nullptr, AF_UNSPEC,
          address.tls ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED,
          1, static_cast<int>(slice.count()), nullptr));
      if (http_) break;
      // A slice that used up its time is tried again. One that failed in under half of it, 125 of
      // 250 ms, is taken as a refusal and ends the attempt at once.
      if (Clock::now() - start < slice / 2) {
        *error = "cannot connect to " + where + ": refused or unreachable";
        return false;
      }
    }
    if (!http_) {
      *error = "cannot connect to " + where + ": " +
               (abandon_ ? std::string("the cloud stopped")
                         : "no connection within " +
                               std::to_string(timeout_.count()) + " ms");
      return false;
    }
    // libcups now asks KeepWaiting whenever a wait has lasted 250 ms. It is handed this object's
    // address, so the object must not move while the connection is open.
    httpSetTimeout(http_.get(),
                   std::chrono::duration<double>(kSlice).count(), KeepWaiting,
                   this);
    return true;
  }

  // Moving the deadline on bounds the silence between two steps, not the whole transfer: a large
  // document may take longer than the time-out as long as chunks keep going out.
  void Extend() { deadline_ = Clock::now() + timeout_; }
  http_t* Get() { return http_.get(); }

  // The status of a finished exchange into `report`; false unless
  // successful.
  bool Outcome(const IppMessage& response, IppJobReport* report) const {
    ipp_status_t status =
        response ? ippGetStatusCode(response.get()) : cupsLastError();
    // libcups keeps its last error per thread, so this has to run on the thread that made the
    // request, before another libcups call replaces the text.
    report->statusMessage = PrintableText(cupsLastErrorString());
    if (!response) {
      // Without an answer a status in the successful range must not stand, or a lost exchange
      // would count as success.
      if (status < IPP_STATUS_REDIRECTION_OTHER_SITE) {
        status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
      }
      // A stop is tested before the deadline, so that it is reported as a stop even when the time
      // has run out as well.
      if (abandon_) {
        status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        report->statusMessage = "the cloud stopped";
      } else if (Clock::now() >= deadline_) {
        status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        report->statusMessage = "no answer within " +
                                std::to_string(timeout_.count()) + " ms";
      }
    }
    report->status = StatusName(status);
    return status < IPP_STATUS_REDIRECTION_OTHER_SITE;
  }

 private:
  // Nonzero tells libcups to go on waiting, 0 to give the exchange up.
  static int KeepWaiting(http_t*, void* self) {
    auto* c = static_cast<IppConnection*>(self);
    return !c->abandon_ && Clock::now() < c->deadline_;
  }

  milliseconds timeout_;
  // A reference, so that a stop set by another thread in the middle of a wait is seen. The flag
  // must outlive the connection.
  const std::atomic<bool>& abandon_;
  Clock::time_point deadline_;
  std::unique_ptr<http_t, decltype(&httpClose)> http_{nullptr, &httpClose};
};

// ippNewRequest already puts in the charset and language. IPP expects the printer's URI right
// after them, so callers add their own attributes to the finished result.
IppMessage NewRequest(ipp_op_t op, const IppJobOrder& order) {
  IppMessage request(ippNewRequest(op), &ippDelete);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
               nullptr, order.printerUri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME,
               "requesting-user-name", nullptr, order.userName.c_str());
  return request;
}

// One operation on job `jobId` over a connection of its own: the answer, or
// null with `result` saying why the printer could not be asked.
IppMessage JobRequest(ipp_op_t op, const IppJobOrder& order, int jobId,
                      const char* const* attributes, int attributeCount,
                      milliseconds timeout, const std::atomic<bool>& abandon,
                      IppJobReport* result) {
  IppPrinterAddress address;
  std::string error;
  IppConnection connection(timeout, abandon);
  if (!ParseIppPrinterUri(order.printerUri, &address, &error) ||
      !connection.Open(address, &error)) {
    result->status = StatusName(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
    result->statusMessage = error;
    return IppMessage(nullptr, &ippDelete);
  }
  IppMessage request = NewRequest(op, order);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                jobId);
  if (attributeCount > 0) {
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                  "requested-attributes", attributeCount, nullptr, attributes);
  }
  connection.Extend();
  // cupsDoRequest frees the request itself, hence release(); keeping ownership here would free it
  // twice.
  IppMessage response(cupsDoRequest(connection.Get(), request.release(),
                                    address.resource.c_str()),
                      &ippDelete);
  // The verdict goes unused: an answer with an error status is still returned, and the caller
  // reads `result` or looks for the attribute it needs.
  connection.Outcome(response, result);
  return response;
}

std::string JobStateName(int state) {
  const char* name = ippEnumString("job-state", state);
  return name ? name : std::to_string(state);
}

// Leaves the job id, job state and cancel status in the report as they were.
void Fail(IppJobReport* report, ipp_status_t status, std::string message) {
  report->outcome = IppJobReport::Outcome::kFailed;
  report->status = StatusName(status);
  report->statusMessage = std::move(message);
}

}  // namespace

std::string PrintableText(const char* text) {
  constexpr size_t kLongest = 512;
  std::string out;
  for (const char* c = text; c && *c && out.size() < kLongest; ++c) {
    unsigned char b = static_cast<unsigned char>(*c);
    out += b >= 0x20 && b < 0x7f ? static_cast<char>(b) : '?';
  }
  return out;
}

bool ParseIppPrinterUri(const std::string& uri, IppPrinterAddress* address,
                        std::string* error) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  http_uri_status_t status = httpSeparateURI(
      HTTP_URI_CODING_MOST, uri.c_str(), scheme, sizeof scheme, user,
      sizeof user, host, sizeof host, &port, resource, sizeof resource);
  // Statuses above OK are only warnings of httpSeparateURI, such as a missing resource; the tests
  // below decide on those.
  if (status < HTTP_URI_STATUS_OK) {
    *error = std::string("printer URI: ") + httpURIStatusString(status);
    return false;
  }
  std::string s = scheme;
  if (s != "ipp" && s != "ipps") {
    *error = "printer URI \"" + uri + "\" must start with ipp:// or ipps://";
    return false;
  }
  if (user[0] != '\0') {
    // Not echoed: it names a credential.
    *error = "a printer URI must not carry user information";
    return false;
  }
  if (host[0] == '\0' || resource[0] != '/' || resource[1] == '\0') {
    *error = "printer URI \"" + uri + "\" needs a host and a printer path";
    return false;
  }
  // Written only once all tests have passed, so a refused URI leaves `address` untouched.
  address->host = host;
  address->port = port;
  address->resource = resource;
  address->tls = s == "ipps";
  return true;
}

IppForwarder::IppForwarder(Listener listener, milliseconds timeout)
    : listener_(std::move(listener)), timeout_(timeout) {}

IppForwarder::~IppForwarder() { Stop(); }

void IppForwarder::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  stopping_ = false;
  abandon_ = false;
  // After Stop the worker has been joined and is no longer joinable, so a new one starts and takes
  // up the jobs still in the table. A second Start without a Stop adds no thread.
  if (!worker_.joinable()) worker_ = std::thread([this] { Worker(); });
}

void IppForwarder::Stop() {
  {
    // Set under the mutex, so the worker cannot miss the change between testing stopping_ and
    // going to sleep. abandon_ is what ends a wait inside libcups.
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    abandon_ = true;
  }
  changed_.notify_all();
  // Joined with the mutex free, because the worker needs it to leave its loop. The listener runs
  // on the worker and so must not call Stop: a thread cannot join itself.
  if (worker_.joinable()) worker_.join();
}

void IppForwarder::Submit(IppJobOrder order) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied before the order is moved away, as the id is still needed for the queue.
    std::string id = order.taskId;
    Job& job = jobs_[id];
    job.order = std::move(order);
    unsent_.push_back(id);
  }
  // All waiters are woken, since callers of WaitForHeldSend sleep on the same condition variable
  // as the worker.
  changed_.notify_all();
}

bool IppForwarder::Cancel(const std::string& taskId) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = jobs_.find(taskId);
  if (it == jobs_.end()) return false;
  Job& job = it->second;
  // True means the job was removed before anything was sent, and the listener hears nothing of it.
  // False means either an unknown task or a cancel that the worker has yet to send to the printer.
  if (!job.sending && job.report.jobId == 0) {
    unsent_.erase(std::remove(unsent_.begin(), unsent_.end(), taskId),
                  unsent_.end());
    jobs_.erase(it);
    return true;
  }
  job.cancelWanted = true;
  changed_.notify_all();
  return false;
}

void IppForwarder::Worker() {
  // libcups keeps this callback per thread, so it has to be set on the worker itself.
  cupsSetPasswordCB2(NoPassword, nullptr);
  std::unique_lock<std::mutex> guard(lock_);
  while (!stopping_) {
    // A wanted cancel goes first, then the oldest unsent order, then a poll.
    std::string taskId;
    Step step = Step::kPoll;
    auto wake = Clock::time_point::max();
    auto now = Clock::now();
    for (auto& [id, job] : jobs_) {
      // A cancel needs the printer's job id. One wanted while the job is being sent therefore
      // waits until Send has stored the id, and goes out in the next round.
      if (job.report.jobId != 0 && job.cancelWanted && !job.cancelSent) {
        taskId = id;
        step = Step::kCancel;
        break;
      }
    }
    if (taskId.empty() && !unsent_.empty()) {
      taskId = unsent_.front();
      unsent_.pop_front();
      step = Step::kSend;
    }
    if (taskId.empty()) {
      for (auto& [id, job] : jobs_) {
        if (job.report.jobId == 0) continue;
        if (job.nextPoll <= now) {
          taskId = id;
          break;
        }
        // Reached only for jobs not yet due, so when none is due `wake` ends up as the earliest
        // next poll.
        wake = std::min(wake, job.nextPoll);
      }
    }
    if (taskId.empty()) {
      if (wake == Clock::time_point::max()) {
        // No job is waiting for a poll, so only a notification can bring work. Each wake-up leads
        // to a fresh scan, which makes a spurious one harmless.
        changed_.wait(guard);
      } else {
        changed_.wait_until(guard, wake);
      }
      continue;
    }
    // Run locks the mutex itself, and it is not recursive. The listener also runs unlocked, so it
    // may call Submit or Cancel.
    guard.unlock();
    IppJobReport report;
    bool tell = Run(step, taskId, &report);
    try {
      if (tell && listener_) listener_(taskId, report);
    } catch (const std::exception&) {
      // A report that cannot be recorded must not end the cloud.
    }
    guard.lock();
  }
}

bool IppForwarder::Run(Step step, const std::string& taskId,
                       IppJobReport* report) {
  Job copy;
  bool missed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = jobs_.find(taskId);
    // Cancel may have removed the job after the worker took its id from the queue; it is then not
    // sent.
    if (it == jobs_.end()) return false;
    Job& job = it->second;
    // From here on Cancel can no longer just drop the job and must ask the printer.
    if (step == Step::kSend) job.sending = true;
    if (step == Step::kPoll && job.order.missedPolls > 0) {
      --job.order.missedPolls;
      missed = true;
    }
    // The exchange works on a copy, so Submit and Cancel are not blocked while the printer is
    // slow.
    copy = job;
  }
  bool tell = false;
  bool answered = true;
  switch (step) {
    case Step::kSend:
      tell = Send(copy, report);
      break;
    case Step::kCancel:
      tell = SendCancel(copy, report);
      break;
    case Step::kPoll:
      tell = Poll(copy, missed, report, &answered);
      break;
  }
  std::lock_guard<std::mutex> guard(lock_);
  auto it = jobs_.find(taskId);
  if (it == jobs_.end()) return false;
  // Results go into the live entry field by field. Copying the whole job back would lose a
  // cancelWanted set during the exchange.
  Job& job = it->second;
  job.sending = false;
  // Set whatever the printer answered, so a cancel is tried once; polling then shows what became
  // of the job.
  if (step == Step::kCancel) job.cancelSent = true;
  job.pollFailures = answered ? 0 : job.pollFailures + 1;
  // A final outcome is told in any case and ends the entry, so no further step can pick this job.
  if (report->outcome != IppJobReport::Outcome::kPending) {
    jobs_.erase(it);
    return true;
  }
  // Quick polls while a job is young or a cancel is on its way, then
  // slower ones for a job that waits, e.g. held at the printer.
  job.pollDelay = step == Step::kPoll && !job.cancelWanted
                      ? std::min(job.pollDelay * 2, kLongestPoll)
                      : kFirstPoll;
  // After a send the first poll comes 50 ms later, then the gaps double to 100, 200, 400 and 800
  // ms and stay at 1000. While a cancel is wanted they stay at 50.
  job.nextPoll = Clock::now() + job.pollDelay;
  if (!answered) return false;
  // Only a new state, cancel status or job id is worth telling; a poll that finds the job
  // unchanged stays silent.
  bool changed = report->jobState != job.report.jobState ||
                 report->cancelStatus != job.report.cancelStatus ||
                 report->jobId != job.report.jobId;
  job.report = *report;
  return tell && changed;
}

bool IppForwarder::Send(const Job& job, IppJobReport* report) {
  *report = job.report;
  IppPrinterAddress address;
  std::string error;
  // The URI and the file are checked before connecting, so a bad order fails without contacting
  // the printer.
  if (!ParseIppPrinterUri(job.order.printerUri, &address, &error)) {
    Fail(report, IPP_STATUS_ERROR_BAD_REQUEST, error);
    return true;
  }
  std::ifstream document(job.order.documentPath, std::ios::binary);
  if (!document) {
    Fail(report, IPP_STATUS_ERROR_DOCUMENT_ACCESS,
         "cannot read the task's file");
    return true;
  }
  document.seekg(0, std::ios::end);
  // Measured up front, because the length is announced before the first document byte goes out.
  auto size = static_cast<size_t>(document.tellg());
  document.seekg(0);

  IppConnection connection(timeout_, abandon_);
  if (!connection.Open(address, &error)) {
    Fail(report, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, error);
    return true;
  }

  // A stopped queue still takes jobs and holds them without end; the task
  // fails instead, and the job is never sent.
  IppMessage query = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, job.order);
  static const char* const kPrinterAttributes[] = {"printer-state",
                                                   "printer-state-message"};
  ippAddStrings(query.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                "requested-attributes", 2, nullptr, kPrinterAttributes);
  connection.Extend();
  IppMessage printer(cupsDoRequest(connection.Get(), query.release(),
                                   address.resource.c_str()),
                     &ippDelete);
  if (!connection.Outcome(printer, report)) {
    report->outcome = IppJobReport::Outcome::kFailed;
    return true;
  }
  // An answer without printer-state reads as 0 here and does not count as stopped, so the job is
  // sent.
  if (ippGetInteger(ippFindAttribute(printer.get(), "printer-state",
                                     IPP_TAG_ENUM),
                    0) == IPP_PSTATE_STOPPED) {
    const char* message = ippGetString(
        ippFindAttribute(printer.get(), "printer-state-message", IPP_TAG_TEXT),
        0, nullptr);
    report->outcome = IppJobReport::Outcome::kFailed;
    report->status = "printer-stopped";
    report->statusMessage = PrintableText(message);
    return true;
  }

  IppMessage request = NewRequest(IPP_OP_PRINT_JOB, job.order);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name",
               nullptr, job.order.jobName.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
               "document-format", nullptr, kDocumentFormat);
  connection.Extend();
  // The length is the whole body: the IPP message and the document.
  http_status_t http =
      cupsSendRequest(connection.Get(), request.get(), address.resource.c_str(),
                      ippLength(request.get()) + size);
  std::vector<char> buffer(kChunk);
  size_t sent = 0;
  // Reading at most size - sent keeps a file that grew within the announced length; one that
  // shrank ends the loop with got at 0. A file of 150000 bytes goes out as 65536, 65536 and 18928.
  while (http == HTTP_STATUS_CONTINUE && sent < size) {
    document.read(buffer.data(), static_cast<std::streamsize>(
                                     std::min(kChunk, size - sent)));
    auto got = static_cast<size_t>(document.gcount());
    if (got == 0) break;
    connection.Extend();
    http = cupsWriteRequestData(connection.Get(), buffer.data(), got);
    sent += got;
  }
  // The hold sits between the last document byte and the reading of the answer. It may outlast the
  // deadline, so the deadline is renewed afterwards.
  if (job.order.holdSend) {
    HoldSend(job.order.taskId);
    connection.Extend();
  }
  IppMessage response(
      cupsGetResponse(connection.Get(), address.resource.c_str()), &ippDelete);
  bool accepted = connection.Outcome(response, report);
  // Even an accepted job fails the task when fewer bytes went out than were announced.
  if (accepted && sent != size) {
    Fail(report, IPP_STATUS_ERROR_DOCUMENT_ACCESS,
         "the task's file changed while it was sent");
    return true;
  }
  if (!accepted) {
    report->outcome = IppJobReport::Outcome::kFailed;
    return true;
  }
  report->jobId = ippGetInteger(
      ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
  // Elsewhere an id of 0 means "not sent yet", so a job without a real id could be neither polled
  // nor cancelled.
  if (report->jobId <= 0) {
    Fail(report, IPP_STATUS_ERROR_INTERNAL,
         "the printer accepted the job but named no job-id");
    return true;
  }
  report->jobState = JobStateName(ippGetInteger(
      ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0));
  return true;
}

void IppForwarder::HoldSend(const std::string& taskId) {
  std::unique_lock<std::mutex> guard(lock_);
  heldSends_.insert(taskId);
  changed_.notify_all();
  // Runs on the only worker, so all other jobs wait as well until ReleaseSend removes the id or
  // Stop is called.
  changed_.wait(guard, [&] { return stopping_ || !heldSends_.count(taskId); });
  // After a stop the id is still in the set and has to go; after a release this does nothing.
  heldSends_.erase(taskId);
}

bool IppForwarder::WaitForHeldSend(const std::string& taskId,
                                   milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  // False when the time runs out before the send is held.
  return changed_.wait_for(guard, timeout,
                           [&] { return heldSends_.count(taskId) > 0; });
}

bool IppForwarder::ReleaseSend(const std::string& taskId) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only a send that is already held can be released. An earlier call returns false and has no
    // later effect, so WaitForHeldSend belongs before it.
    if (!heldSends_.erase(taskId)) return false;
  }
  changed_.notify_all();
  return true;
}

bool IppForwarder::SendCancel(const Job& job, IppJobReport* report) {
  *report = job.report;
  IppJobReport result;
  JobRequest(IPP_OP_CANCEL_JOB, job.order, job.report.jobId, nullptr, 0,
             timeout_, abandon_, &result);
  // A failed cancel is recorded only here and leaves the outcome as it was, so the job is polled
  // on. The text reads like "server-error-service-unavailable: cannot connect to ...".
  report->cancelStatus = result.status + (result.statusMessage.empty()
                                              ? std::string()
                                              : ": " + result.statusMessage);
  return true;
}

bool IppForwarder::Poll(const Job& job, bool missed, IppJobReport* report,
                        bool* answered) {
  *report = job.report;
  static const char* const kJobAttributes[] = {"job-state",
                                               "job-state-message"};
  IppJobReport result;
  IppMessage response(nullptr, &ippDelete);
  // The printer is not contacted, and the missing answer takes the same path below as a real
  // failure.
  if (missed) {
    result.status = StatusName(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
    result.statusMessage = "the printer missed the poll (a test fault)";
  } else {
    response = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, job.order,
                          job.report.jobId, kJobAttributes, 2, timeout_,
                          abandon_, &result);
  }
  ipp_attribute_t* state =
      response ? ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM)
               : nullptr;
  *answered = state != nullptr;
  // An answer that lacks job-state, such as an error reply, counts as unanswered too.
  if (!state) {
    // The copy holds the failures before this one, and Run adds this one afterwards. With 0 or 1
    // earlier failures the poll is passed over; with 2 the sum reaches 3 and the task fails.
    if (job.pollFailures + 1 >= kPollFailuresAllowed) {
      report->outcome = IppJobReport::Outcome::kFailed;
      report->status = result.status;
      report->statusMessage = "job state unknown: " + result.statusMessage;
      return true;
    }
    return false;
  }
  int value = ippGetInteger(state, 0);
  report->jobState = JobStateName(value);
  // States other than these three leave the outcome as it was, so Run plans the next poll.
  if (value == IPP_JSTATE_COMPLETED) {
    report->outcome = IppJobReport::Outcome::kPrinted;
  } else if (value == IPP_JSTATE_CANCELED) {
    report->outcome = IppJobReport::Outcome::kCancelled;
  } else if (value == IPP_JSTATE_ABORTED) {
    const char* message = ippGetString(
        ippFindAttribute(response.get(), "job-state-message", IPP_TAG_TEXT), 0,
        nullptr);
    report->outcome = IppJobReport::Outcome::kFailed;
    report->status = "job-aborted";
    report->statusMessage = PrintableText(message);
  }
  return true;
}

}  // namespace skyquill::cloud
