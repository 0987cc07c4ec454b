// SPDX-License-Identifier: Apache-2.0
// Printed tasks forwarded over IPP to a real cupsd the test starts in its own
// namespace: the bytes and job attributes that arrive, cancel, and every
// failure of the printer side as a failed task of a cloud that goes on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud_fixture.h"
#include "cups_server.h"
#include "ipp_forwarder.h"

namespace skyquill::test {
namespace {

using std::chrono::seconds;
using Status = cloud::PrintTask::Status;

// The tests print through the cloud's HTTP requests and follow the task until it leaves the queue.
// They then compare the task's status, the JSON record written beside the printed copy, and what
// the spooler itself reports. The spooler is started before the cloud, since the cloud's
// configuration needs the queue URIs. Several tests stop the cloud, change routes or timing in its
// state, start it again and take a new token before printing. The tests at the end need neither
// server and call the URI parser, the text filter and the state reader directly.
constexpr auto kPatience = seconds(30);
// Print uses this identifier by default, and the delivery test expects it back as the IPP job
// name, braces included.
constexpr char kHostJobId[] = "{5F0E2C71-8A1B-4D3E-9C55-0B7A41D2E6F3}";

// The i / 251 term keeps the pattern from repeating every 256 bytes, so lost, doubled or swapped
// chunks show up. Byte 0 is 0, byte 256 is 1, and byte 65536, the first of a second 64 KiB chunk,
// is 5 because 65536 / 251 is 261.
std::string EveryByte(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  }
  return bytes;
}

// A TCP listener that never accepts: the kernel completes the handshake, so
// a printer at this address takes the request and never answers. Closing it
// resets the waiting connection.
class SilentPrinter {
 public:
  // The port is left at 0 in the zeroed address, so the kernel picks a free one and getsockname
  // reads it back for Uri().
  SilentPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) !=
            0) {
      // The ASSERT macros cannot be used in a constructor, so the failure is only recorded and
      // port_ stays 0.
      ADD_FAILURE() << "silent printer: cannot listen";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentPrinter() { Close(); }
  // Tests call this early to free the waiting sender, and the destructor calls it again. Setting
  // fd_ to -1 keeps the second call from closing a descriptor number that has been reused since.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string Uri() const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/printers/silent";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class CupsForwardingTest : public CloudFixture {
 public:
  void SetUp() override {
    std::string why;
    CupsServer::Started started = cups_.Start(&why);
    // The skip returns from SetUp before the cloud is started, and GoogleTest then leaves out the
    // test body. A spooler that is present but fails to start is a failure, not a skip.
    if (started == CupsServer::Started::kUnavailable) {
      GTEST_SKIP() << "no print spooler to forward to: " << why;
    }
    ASSERT_EQ(started, CupsServer::Started::kYes) << why;
    ASSERT_TRUE(cups_.AddQueue("office", &why)) << why;
    // Jobs in this queue are held with no time limit, so a test can cancel a job or stop the
    // spooler without racing the printing.
    ASSERT_TRUE(cups_.AddQueue("held", &why,
                               {"-o", "job-hold-until-default=indefinite"}))
        << why;
    CloudFixture::SetUp();
  }

  // Only device 0 gets a route here. ConfigureMore runs afterwards, so a derived class can replace
  // that route without repeating this setup.
  void Configure() override {
    cloud_.State().users.at(0).ippUris[cloud_.Device(0).sn] =
        cups_.PrinterUri("office");
    ConfigureMore();
  }
  virtual void ConfigureMore() {}

  void Route(size_t device, const std::string& uri) {
    cloud_.State().users.at(0).ippUris[cloud_.Device(device).sn] = uri;
  }

  // Uploads `bytes` and executes them on `device`; the execute answer.
  nlohmann::json Print(const std::string& bytes, size_t device = 0,
                       const std::string& hostJobId = kHostJobId) {
    std::string fileId = NewFile(bytes);
    CurlResult r = Perform(ExecuteRequest(printToken_, fileId,
                                          cloud_.Device(device),
                                          JobTextFor(hostJobId, 3, -2)));
    // With exceptions turned off, a body that is not JSON becomes a discarded value. It is not an
    // object, so the caller gets an empty object and the status check reports the failure.
    nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_EQ(r.status, 200) << r.Shown();
    return answer.is_object() ? answer : nlohmann::json::object();
  }
  // Returns an empty string when the answer has no task or no id, so a refused request does not
  // throw here.
  std::string PrintTask(const std::string& bytes, size_t device = 0) {
    return Print(bytes, device).value("task", nlohmann::json::object())
        .value("id", "");
  }

  // Returns for printed, failed and cancelled tasks alike, so callers must check the status
  // themselves. After a time-out the test goes on with whatever the task holds.
  cloud::PrintTask Finished(const std::string& taskId) {
    cloud::PrintTask task;
    EXPECT_TRUE(cloud_->WaitForTask(taskId, kPatience, &task))
        << "task " << taskId << " never left the queue";
    return task;
  }

  // The record as written beside the printed copy.
  nlohmann::json RecordFile(const cloud::PrintTask& task) {
    return nlohmann::json::parse(ReadFileBytes(task.recordPath), nullptr,
                                 false);
  }

  // lpstat applies -W only when it comes before -o. The result is empty when no job matches, which
  // the printer fault test relies on.
  std::string Jobs(const std::string& which) {
    std::string out;
    EXPECT_TRUE(cups_.Command("lpstat", {"-W", which, "-o"}, &out)) << out;
    return out;
  }

  CupsServer cups_;
};

// 65536 bytes fill one chunk exactly, 65537 leave a single byte for a second, and 300000 make four
// full chunks and a rest of 37856.
class DeliveryTest : public CupsForwardingTest,
                     public ::testing::WithParamInterface<size_t> {};

// Sizes around the sender's 64 KiB chunk, and one byte.
INSTANTIATE_TEST_SUITE_P(Sizes, DeliveryTest,
                         ::testing::Values(1, 65536, 65537, 300000));

TEST_P(DeliveryTest, DocumentArrivesByteForByteAsOneJobNamedForTheHostJob) {
  std::string bytes = EveryByte(GetParam());
  nlohmann::json answer = Print(bytes);
  // The answer never waits for the printer.
  EXPECT_EQ(answer["task"]["status"], "queued");
  cloud::PrintTask task = Finished(answer["task"]["id"]);
  ASSERT_EQ(task.status, Status::kPrinted) << RecordFile(task).dump(2);

  nlohmann::json record = RecordFile(task);
  ASSERT_TRUE(record.contains("ipp")) << record.dump(2);
  const nlohmann::json& ipp = record["ipp"];
  EXPECT_EQ(record["status"], "printed");
  EXPECT_EQ(ipp["printerUri"], cups_.PrinterUri("office"));
  EXPECT_EQ(ipp["jobState"], "completed");
  EXPECT_EQ(ipp["status"], "successful-ok");
  // The type is checked first because converting a missing or null id to int would throw instead
  // of failing with the record shown.
  ASSERT_TRUE(ipp["jobId"].is_number_integer()) << record.dump(2);
  int jobId = ipp["jobId"];

  // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not up to 300000 bytes
  // of binary data.
  EXPECT_TRUE(cups_.JobOutput(jobId) == bytes)
      << "the queue's output differs: " << cups_.JobOutput(jobId).size()
      << " bytes for " << bytes.size();
  EXPECT_TRUE(ReadFileBytes(task.prnPath) == bytes) << "the cloud's own copy";
  auto attributes = cups_.JobAttributes(jobId);
  EXPECT_EQ(attributes["job-name"], kHostJobId);
  EXPECT_EQ(attributes["job-originating-user-name"], cloud_.UserName());
  EXPECT_EQ(attributes["job-state"], "completed");
  EXPECT_NE(Jobs("completed").find("office-" + std::to_string(jobId)),
            std::string::npos);
}

class ForwardEveryDeviceTest : public CupsForwardingTest {
  void ConfigureMore() override {
    // Configure has already given device 0 its own URI. Clearing the map leaves the cloud-wide URI
    // as the only route for both devices.
    cloud_.State().users.at(0).ippUris.clear();
    cloud_.State().forwardIppUri = cups_.PrinterUri("office");
  }
};

TEST_F(ForwardEveryDeviceTest, OnePrinterForTheCloudServesEveryDevice) {
  for (size_t device : {0, 1}) {
    // The trailing zero byte would be lost if the document were handled as a C string anywhere on
    // the way, and the device number tells the two jobs apart.
    std::string bytes = "device " + std::to_string(device) + std::string(1, '\0');
    cloud::PrintTask task = Finished(PrintTask(bytes, device));
    ASSERT_EQ(task.status, Status::kPrinted);
    nlohmann::json record = RecordFile(task);
    EXPECT_EQ(cups_.JobOutput(record["ipp"]["jobId"]), bytes);
  }
}

TEST_F(CupsForwardingTest, CancelOfAForwardedTaskCancelsTheIppJob) {
  // The running cloud was started with device 0 on the office queue. The route is changed while it
  // is stopped, and the token from the first start is replaced after the second.
  cloud_.Stop();
  Route(0, cups_.PrinterUri("held"));
  ASSERT_TRUE(cloud_.Start());
  printToken_ = cloud_.PrintToken();

  std::string taskId = PrintTask("held until cancelled");
  nlohmann::json record;
  // Waiting until the record shows the held job makes sure the cancel comes after the send is
  // over, unlike in the next test, where it arrives during the send.
  ASSERT_TRUE(cloud_->WaitForTaskRecord(
      taskId, kPatience,
      [](const nlohmann::json& r) {
        return r.contains("ipp") && r["ipp"].value("jobState", "") ==
                                        "pending-held";
      },
      &record))
      << record.dump(2);
  int jobId = record["ipp"]["jobId"];

  CurlResult r = Perform(CancelRequest(printToken_, taskId));
  EXPECT_EQ(r.status, 200) << r.Shown();
  cloud::PrintTask task = Finished(taskId);
  EXPECT_EQ(task.status, Status::kCancelled);
  record = RecordFile(task);
  EXPECT_EQ(record["ipp"]["jobState"], "canceled") << record.dump(2);
  // rfind with position 0 tests for a prefix, so the longer successful-ok statuses of IPP are
  // accepted as well.
  EXPECT_EQ(record["ipp"]["cancelStatus"].get<std::string>().rfind(
                "successful-ok", 0),
            0u)
      << record.dump(2);
  EXPECT_EQ(cups_.JobAttributes(jobId)["job-state"], "canceled");
  EXPECT_EQ(cups_.JobOutput(jobId), "");
}

TEST_F(CupsForwardingTest, CancelDuringTheSendIsLeftToThePrinter) {
  cloud_.Stop();
  // The held queue keeps the job from printing before the late cancel reaches it; otherwise the
  // final status would depend on timing.
  Route(0, cups_.PrinterUri("held"));
  ASSERT_TRUE(cloud_.Start());
  printToken_ = cloud_.PrintToken();
  cloud_->InjectFault(cloud::Endpoint::kExecute, cloud::Fault::HoldIppSend());

  std::string taskId = PrintTask("cancelled while it is sent");
  // The spooler has the whole job; the forwarder has not read its answer.
  ASSERT_TRUE(cloud_->WaitForHeldIppSend(taskId, kPatience));
  CurlResult r = Perform(CancelRequest(printToken_, taskId));
  EXPECT_EQ(r.status, 200) << r.Shown();
  // Not cancelled on the cloud's word alone: the printer may print it yet.
  EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false)["task"]["status"],
            "queued")
      << r.body;
  EXPECT_EQ(cloud_->Task(taskId)->status, Status::kQueued);
  // While the send is held, the record is the only place where the cancel shows: the status is
  // still queued, but cancelRequested is already set.
  nlohmann::json record = RecordFile(*cloud_->Task(taskId));
  EXPECT_EQ(record["ipp"].value("cancelRequested", false), true)
      << record.dump(2);

  ASSERT_TRUE(cloud_->ReleaseIppSend(taskId));
  // The job the printer took is cancelled there, and that decides the task.
  cloud::PrintTask task = Finished(taskId);
  EXPECT_EQ(task.status, Status::kCancelled);
  record = RecordFile(task);
  ASSERT_TRUE(record["ipp"]["jobId"].is_number_integer()) << record.dump(2);
  int jobId = record["ipp"]["jobId"];
  EXPECT_EQ(record["ipp"]["jobState"], "canceled") << record.dump(2);
  EXPECT_EQ(record["ipp"].value("cancelStatus", "").rfind("successful-ok", 0),
            0u)
      << record.dump(2);
  EXPECT_EQ(cups_.JobAttributes(jobId)["job-state"], "canceled");
  EXPECT_EQ(cups_.JobOutput(jobId), "");
}

// The number of polls in a row that go unanswered, and the status the task must end with.
struct MissedPolls {
  int polls;
  Status status;
};

void PrintTo(const MissedPolls& c, std::ostream* out) {
  *out << c.polls << " missed";
}

class MissedPollsTest : public CupsForwardingTest,
                        public ::testing::WithParamInterface<MissedPolls> {};

// Two polls in a row may go unanswered; the third fails the task.
INSTANTIATE_TEST_SUITE_P(Polls, MissedPollsTest,
                         ::testing::Values(MissedPolls{1, Status::kPrinted},
                                           MissedPolls{2, Status::kPrinted},
                                           MissedPolls{3, Status::kFailed}),
                         [](const auto& info) {
                           return std::to_string(info.param.polls);
                         });

// The job goes to the office queue, which prints it without waiting for the cloud's polls. The job
// id is on record even in the failing case, because it comes with the answer to the send, before
// any poll.
TEST_P(MissedPollsTest, PrinterAwayForAFewPollsStillDecidesTheTask) {
  cloud_->InjectFault(cloud::Endpoint::kExecute,
                      cloud::Fault::MissIppPolls(GetParam().polls));
  cloud::PrintTask task = Finished(PrintTask("polled after a silence"));
  nlohmann::json record = RecordFile(task);
  ASSERT_EQ(task.status, GetParam().status) << record.dump(2);
  ASSERT_TRUE(record["ipp"]["jobId"].is_number_integer()) << record.dump(2);
  if (GetParam().status == Status::kPrinted) {
    EXPECT_EQ(record["ipp"]["jobState"], "completed") << record.dump(2);
    EXPECT_EQ(cups_.JobOutput(record["ipp"]["jobId"]),
              "polled after a silence");
  } else {
    // The spooler took the job, but only an answer can tell how it ended.
    EXPECT_EQ(record["ipp"].value("statusMessage", "").rfind(
                  "job state unknown: ", 0),
              0u)
        << record.dump(2);
  }
}

TEST_F(CupsForwardingTest, PrinterGoneAfterItTookTheJobFailsTheTask) {
  cloud_.Stop();
  Route(0, cups_.PrinterUri("held"));
  ASSERT_TRUE(cloud_.Start());
  printToken_ = cloud_.PrintToken();

  std::string taskId = PrintTask("accepted, then the printer goes");
  // The job id proves that the spooler took the job. Stopping the spooler before that would test a
  // failed send instead of a lost printer.
  ASSERT_TRUE(cloud_->WaitForTaskRecord(
      taskId, kPatience, [](const nlohmann::json& r) {
        return r.contains("ipp") && r["ipp"].contains("jobId");
      }));
  cups_.Stop();
  cloud::PrintTask task = Finished(taskId);
  EXPECT_EQ(task.status, Status::kFailed);
  nlohmann::json record = RecordFile(task);
  EXPECT_EQ(record["ipp"]["status"], "server-error-service-unavailable")
      << record.dump(2);
  EXPECT_EQ(record["ipp"]["statusMessage"].get<std::string>().rfind(
                "job state unknown: cannot connect", 0),
            0u)
      << record.dump(2);
  // The last state the printer told stays on record.
  EXPECT_EQ(record["ipp"]["jobState"], "pending-held");
}

TEST_F(CupsForwardingTest, TaskCancelledWhileItWaitsForThePrinterIsNeverSent) {
  // Device 0's printer takes the worker's whole attention, so the task for
  // device 1 is still waiting its turn when the cancel comes.
  SilentPrinter silent;
  cloud_.Stop();
  Route(0, silent.Uri());
  Route(1, cups_.PrinterUri("office"));
  // 600000 ms is ten minutes, so the silent printer cannot time out during the test and the worker
  // stays busy until Close() resets its connection.
  cloud_.State().ippTimeoutMs = 600000;
  ASSERT_TRUE(cloud_.Start());
  printToken_ = cloud_.PrintToken();

  std::string stuck = PrintTask("to the silent printer", 0);
  std::string waiting = PrintTask("never to be sent", 1);
  // This task has not been sent, so the answer itself already says cancelled. A cancel during the
  // send is still answered with queued.
  CurlResult r = Perform(CancelRequest(printToken_, waiting));
  EXPECT_EQ(r.status, 200) << r.Shown();
  EXPECT_EQ(nlohmann::json::parse(r.body, nullptr, false)["task"]["status"],
            "cancelled");

  // Must come after the cancel, since it frees the worker to take up the waiting task.
  silent.Close();
  EXPECT_EQ(Finished(stuck).status, Status::kFailed);
  EXPECT_EQ(Finished(waiting).status, Status::kCancelled);
  // The cloud goes on, and the spooler only ever saw the next print.
  cloud::PrintTask next = Finished(PrintTask("the next print", 1));
  EXPECT_EQ(next.status, Status::kPrinted);
  nlohmann::json record = RecordFile(next);
  // The spooler is new and numbers its jobs from 1. Had the cancelled task been sent, it would
  // have taken that number and this job would be 2.
  EXPECT_EQ(record["ipp"]["jobId"], 1) << Jobs("all");
  EXPECT_EQ(cups_.JobOutput(1), "the next print");
}

TEST_F(CupsForwardingTest, TaskCancelledBeforeItsPrintTimeNeverReachesThePrinter) {
  cloud_.Stop();
  // Two seconds between the execute request and the printing leave time for the cancel to arrive
  // first.
  cloud_.State().printDelayMs = 2000;
  ASSERT_TRUE(cloud_.Start());
  printToken_ = cloud_.PrintToken();

  std::string cancelled = PrintTask("cancelled in time");
  CurlResult r = Perform(CancelRequest(printToken_, cancelled));
  EXPECT_EQ(r.status, 200) << r.Shown();
  // Due after the cancelled one, so by the time it prints the cancelled
  // task's time has passed too.
  cloud::PrintTask next = Finished(PrintTask("printed later"));
  EXPECT_EQ(next.status, Status::kPrinted);
  EXPECT_EQ(Finished(cancelled).status, Status::kCancelled);
  EXPECT_EQ(RecordFile(next)["ipp"]["jobId"], 1) << Jobs("all");
  EXPECT_EQ(cups_.JobOutput(1), "printed later");
  // A record without an ipp member shows that forwarding was never begun, not merely that it was
  // broken off.
  EXPECT_FALSE(RecordFile(*cloud_->Task(cancelled)).contains("ipp"));
}

// One way for the printer side to refuse a job. The status must match the record exactly, while
// messagePart only has to occur somewhere in the message.
struct PrinterFault {
  const char* name;
  // Makes the fault; the URI device 0 then prints to.
  std::function<std::string(CupsServer&)> make;
  const char* status;
  const char* messagePart;
};

class PrinterFaultTest : public CupsForwardingTest,
                         public ::testing::WithParamInterface<PrinterFault> {
  // make runs while the spooler is up and the cloud has not started, so it can still create
  // queues. Device 1 keeps a working queue for the print that follows the failure.
  void ConfigureMore() override {
    Route(0, GetParam().make(cups_));
    Route(1, cups_.PrinterUri("office"));
  }
};

// Creates a queue and, when a verb is given, runs that CUPS command on it. A failure is recorded,
// but the URI is returned all the same.
std::string MadeQueue(CupsServer& cups, const char* name, const char* verb) {
  std::string out;
  EXPECT_TRUE(cups.AddQueue(name, &out)) << out;
  if (verb) {
    EXPECT_TRUE(cups.Command(verb, {name}, &out)) << out;
  }
  return cups.PrinterUri(name);
}

// CUPS still takes jobs for a queue stopped with cupsdisable, while cupsreject makes it refuse
// them. The test expects no job in either case, so the stopped printer has to be noticed before
// anything is sent.
INSTANTIATE_TEST_SUITE_P(
    Faults, PrinterFaultTest,
    ::testing::Values(
        PrinterFault{"DisabledQueue",
                     [](CupsServer& c) {
                       return MadeQueue(c, "paused", "cupsdisable");
                     },
                     "printer-stopped", "Paused"},
        PrinterFault{"RejectingQueue",
                     [](CupsServer& c) {
                       return MadeQueue(c, "closed", "cupsreject");
                     },
                     "server-error-not-accepting-jobs", "not accepting"},
        PrinterFault{"UnknownQueue",
                     [](CupsServer& c) { return c.PrinterUri("nosuch"); },
                     "client-error-not-found", ""},
        PrinterFault{"NobodyListening",
                     [](CupsServer&) {
                       return std::string("ipp://127.0.0.1:9/printers/none");
                     },
                     "server-error-service-unavailable",
                     "cannot connect to 127.0.0.1:9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PrinterFaultTest, TaskFailsWithTheIppStatusAndTheCloudGoesOn) {
  cloud::PrintTask task = Finished(PrintTask("refused"));
  EXPECT_EQ(task.status, Status::kFailed);
  nlohmann::json record = RecordFile(task);
  EXPECT_EQ(record["status"], "failed");
  EXPECT_EQ(record["ipp"].value("status", ""), GetParam().status)
      << record.dump(2);
  EXPECT_NE(record["ipp"].value("statusMessage", "").find(
                GetParam().messagePart),
            std::string::npos)
      << record.dump(2);
  EXPECT_FALSE(record["ipp"].contains("jobId")) << record.dump(2);
  // Has to come before the next print, which does leave a job in the spooler.
  EXPECT_EQ(Jobs("all"), "") << "the spooler got a job";

  cloud::PrintTask next = Finished(PrintTask("the next print", 1));
  EXPECT_EQ(next.status, Status::kPrinted);
  EXPECT_EQ(cups_.JobOutput(RecordFile(next)["ipp"]["jobId"]),
            "the next print");
}

// The listener is a member, so it has its port before SetUp runs and ConfigureMore asks for the
// URI.
class SilentPrinterTest : public CupsForwardingTest {
 protected:
  void ConfigureMore() override {
    Route(0, silent_.Uri());
    cloud_.State().ippTimeoutMs = timeoutMs_;
  }

  SilentPrinter silent_;
  // The expected message in the time-out test names these 300 ms, so the two must be changed
  // together.
  int timeoutMs_ = 300;
};

TEST_F(SilentPrinterTest, PrinterThatNeverAnswersFailsTheTaskAfterTheTimeout) {
  nlohmann::json answer = Print("unanswered");
  EXPECT_EQ(answer["task"]["status"], "queued");
  cloud::PrintTask task = Finished(answer["task"]["id"]);
  EXPECT_EQ(task.status, Status::kFailed);
  nlohmann::json record = RecordFile(task);
  EXPECT_EQ(record["ipp"].value("status", ""),
            "server-error-service-unavailable")
      << record.dump(2);
  EXPECT_NE(record["ipp"].value("statusMessage", "").find(
                "no answer within 300 ms"),
            std::string::npos)
      << record.dump(2);
  // Still answering, and still forwarding.
  Route(0, cups_.PrinterUri("office"));
  cloud::PrintTask next = Finished(PrintTask("after the silence", 1));
  EXPECT_NE(next.status, Status::kQueued);
}

class StopWhilePrinterHangsTest : public SilentPrinterTest {
  void ConfigureMore() override {
    // Set before the base class copies it into the cloud's state; after that call the longer
    // time-out would have no effect.
    timeoutMs_ = 600000;
    SilentPrinterTest::ConfigureMore();
  }
};

TEST_F(StopWhilePrinterHangsTest, CloudStopsWithoutWaitingForThePrinter) {
  std::string taskId = PrintTask("stuck");
  // Without a task in the queue the cloud would stop quickly anyway and the time check would prove
  // nothing.
  ASSERT_FALSE(taskId.empty());
  auto before = std::chrono::steady_clock::now();
  cloud_.Stop();
  // Far below the printer time-out of ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(60));
}

struct UriCase {
  const char* uri;
  bool valid;
};

// Derives from GoogleTest directly, so these cases run even where no spooler is available.
class PrinterUriTest : public ::testing::TestWithParam<UriCase> {};

// The port may be left out, but an ipp or ipps scheme, a host and a path to a printer are
// required, and a user name with password is refused.
INSTANTIATE_TEST_SUITE_P(
    Uris, PrinterUriTest,
    ::testing::Values(UriCase{"ipp://127.0.0.1:631/printers/office", true},
                      UriCase{"ipps://printer.example/ipp/print", true},
                      UriCase{"ipp://127.0.0.1/printers/office", true},
                      UriCase{"http://127.0.0.1:631/printers/office", false},
                      UriCase{"ipp://user:pw@127.0.0.1/printers/x", false},
                      UriCase{"ipp://127.0.0.1:631/", false},
                      UriCase{"ipp:///printers/x", false},
                      UriCase{"office", false}, UriCase{"", false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the URI itself cannot serve
      // as one. The index keeps names unique: the http case becomes Invalid3.
      return std::string(info.param.valid ? "Valid" : "Invalid") +
             std::to_string(info.index);
    });

TEST_P(PrinterUriTest, AcceptsOnlyIppPrintersWithoutCredentials) {
  cloud::IppPrinterAddress address;
  std::string error;
  EXPECT_EQ(cloud::ParseIppPrinterUri(GetParam().uri, &address, &error),
            GetParam().valid)
      << error;
  if (!GetParam().valid) {
    EXPECT_FALSE(error.empty());
    // The reason names the URI but never credentials in it.
    EXPECT_EQ(error.find("pw@"), std::string::npos) << error;
  }
}

TEST(PrinterText, KeepsPrintableAsciiOnlyAndAtMost512Bytes) {
  // Replacement works byte by byte: the two UTF-8 bytes of one accented letter become two question
  // marks, and tab, carriage return and line feed become one each. A null pointer gives an empty
  // string.
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"Destination \"x\" is not accepting jobs.",
       "Destination \"x\" is not accepting jobs."},
      {"tab\there\r\n", "tab?here??"},
      {"\xc3\xa9t\xff\xfe", "??t??"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cloud::PrintableText(c.in), c.out) << (c.in ? c.in : "null");
  }
  std::string longText(2000, 'a');
  EXPECT_EQ(cloud::PrintableText(longText.c_str()), std::string(512, 'a'));
}

TEST(PrinterUriState, DeviceIppUriLeavesTheDeviceListAndComesBackOnSave) {
  cloud::CloudState state = MakeDefaultCloudState("/tmp/unused");
  nlohmann::json doc = cloud::CloudStateToJson(state);
  // The URI is added to the JSON document, not to the state, so the test goes through the parser
  // as a state file would.
  doc["users"][0]["devices"][1]["ippUri"] = "ipp://127.0.0.1/printers/lab";
  doc["ippTimeoutMs"] = 2500;
  cloud::CloudState parsed;
  std::string error;
  ASSERT_TRUE(cloud::ParseCloudState(doc.dump(), &parsed, &error)) << error;
  // Parsing takes the URI out of the device object and keeps it where PrinterUriOf finds it by
  // user and serial number.
  EXPECT_FALSE(parsed.users[0].devices[1].contains("ippUri"));
  EXPECT_EQ(cloud::PrinterUriOf(parsed, "alice", "SN200002"),
            "ipp://127.0.0.1/printers/lab");
  EXPECT_EQ(cloud::PrinterUriOf(parsed, "alice", "SN100001"), "");
  EXPECT_EQ(parsed.ippTimeoutMs, 2500);
  // The saved form must equal the whole input document, so the URI has to return to the same
  // device and the time-out must be kept.
  EXPECT_EQ(cloud::CloudStateToJson(parsed), doc);

  // The values are JSON text, which lets one loop cover a string with the wrong scheme and a
  // number where a string belongs.
  for (const char* bad : {"\"http://127.0.0.1/printers/lab\"", "42"}) {
    // Each round spoils a new copy of the good document, so the error can come only from this one
    // value.
    nlohmann::json spoiled = doc;
    spoiled["users"][0]["devices"][1]["ippUri"] = nlohmann::json::parse(bad);
    EXPECT_FALSE(cloud::ParseCloudState(spoiled.dump(), &parsed, &error));
    EXPECT_NE(error.find("users[0].devices[1]"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace skyquill::test
