// SPDX-License-Identifier: Apache-2.0
// Hands printed tasks on to IPP printers through libcups, on one worker thread
// with a queue, so that no answer of the cloud ever waits for a printer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace skyquill::cloud {

// A printer URI split for a connection.
struct IppPrinterAddress {
  std::string host;
  int port = 631;
  std::string resource;  // "/printers/NAME"
  bool tls = false;      // ipps
};

// ipp:// or ipps:// with a host and a path, and no user information (the URI
// is written into task records). False with the reason.
bool ParseIppPrinterUri(const std::string& uri, IppPrinterAddress* address,
                        std::string* error);

// A printer's own text (status and state messages) as a record may hold it:
// printable ASCII, anything else as '?', at most 512 bytes.
std::string PrintableText(const char* text);

struct IppJobOrder {
  std::string taskId;
  std::string printerUri;
  std::string documentPath;  // sent from the file, never loaded whole
  std::string jobName;
  std::string userName;
  // Test-only: the send stops before the printer's answer to Print-Job is
  // read, until ReleaseSend; the first `missedPolls` job-state polls are
  // not sent and count as unanswered.
  bool holdSend = false;
  int missedPolls = 0;
};

// What is known of one forwarded task; every change goes to the listener.
struct IppJobReport {
  enum class Outcome { kPending, kPrinted, kCancelled, kFailed };
  Outcome outcome = Outcome::kPending;
  int jobId = 0;         // 0 until a printer accepted the job
  std::string jobState;  // the job-state keyword ("pending-held", "completed")
  // IPP status keyword and message of the last operation that failed, or of
  // the Print-Job that was accepted. A stopped printer reports
  // "printer-stopped" with its printer-state-message.
  std::string status;
  std::string statusMessage;
  std::string cancelStatus;  // of Cancel-Job, once sent
};

class IppForwarder {
 public:
  // Called on the worker thread, with no lock of the forwarder held.
  using Listener =
      std::function<void(const std::string& taskId, const IppJobReport&)>;

  // `timeout` bounds every connect and every wait for a printer's answer.
  IppForwarder(Listener listener, std::chrono::milliseconds timeout);
  ~IppForwarder();
  IppForwarder(const IppForwarder&) = delete;
  IppForwarder& operator=(const IppForwarder&) = delete;

  void Start();
  // Abandons what is in flight within a fraction of a second; queued orders
  // stay unsent.
  void Stop();

  void Submit(IppJobOrder order);
  // True when the order had not been sent and is dropped, so the printer
  // never sees it. Otherwise a Cancel-Job follows once the job exists, and
  // the listener hears the job's final state.
  bool Cancel(const std::string& taskId);

  // Test-only, for an order with holdSend: waits until its send is held
  // (false on time-out), and lets it go on (false when it is not held).
  bool WaitForHeldSend(const std::string& taskId,
                       std::chrono::milliseconds timeout);
  bool ReleaseSend(const std::string& taskId);

 private:
  struct Job {
    IppJobOrder order;
    IppJobReport report;
    bool sending = false;
    bool cancelWanted = false;
    bool cancelSent = false;
    int pollFailures = 0;
    std::chrono::milliseconds pollDelay{0};
    std::chrono::steady_clock::time_point nextPoll;
  };
  enum class Step { kSend, kCancel, kPoll };

  void Worker();
  // Runs one step without the lock; the report to pass on, if any.
  bool Run(Step step, const std::string& taskId, IppJobReport* report);
  bool Send(const Job& job, IppJobReport* report);
  // On the worker: waits for ReleaseSend, or for the forwarder to stop.
  void HoldSend(const std::string& taskId);
  bool SendCancel(const Job& job, IppJobReport* report);
  // `answered` false when the printer gave no job state; a `missed` poll is
  // not sent.
  bool Poll(const Job& job, bool missed, IppJobReport* report,
            bool* answered);

  Listener listener_;
  std::chrono::milliseconds timeout_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> unsent_;
  std::map<std::string, Job> jobs_;
  std::set<std::string> heldSends_;
  bool stopping_ = false;
  // Read by libcups while connecting and by the wait callbacks.
  std::atomic<bool> abandon_{false};
  std::thread worker_;
};

}  // namespace skyquill::cloud
