// Kept connections against a service that ends them on its own: an idle
// close in any form costs no request and sends none twice; a transfer that
// stalls fails with the time-out code; a child after fork never touches its
// parent's connections, and a program started later inherits none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "log_reader.h"
#include "transport/http_req_tool.h"
#include "transport/http_request.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::CloseStyle;
using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;
using transport::BodyPiece;
using transport::HttpReqTool;
using transport::HttpRequest;

constexpr auto kWait = std::chrono::seconds(10);

class KeptConnectionTest : public TransportTest {
 protected:
  void TearDown() override {
    transport::SetTimeoutDivisorForTesting(1);
    TransportTest::TearDown();
  }
  HttpRequest Folder(const std::vector<BodyPiece>& body = {}) {
    HttpRequest request = HttpReqTool::DescribeRequest(
        kFolderUrl, body, {"Content-Type: application/json"});
    request.logTag = "test";
    return request;
  }
  int32_t Send(const HttpRequest& request) {
    return transport::Perform(request, body_, header_).code;
  }
  size_t FolderRequests() {
    return cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size();
  }
  std::vector<std::string> ErrorRecords() {
    std::vector<std::string> texts;
    for (const LogEntry& entry : ReadLogFile(LogPath())) {
      if (entry.level == 4) texts.push_back(entry.text);
    }
    return texts;
  }
  std::string body_, header_;
};

struct IdleCloseCase {
  const char* name;
  std::chrono::milliseconds idle;
  CloseStyle style;
  bool pieces;  // the body in pieces, read through libcurl's read callback
};

void PrintTo(const IdleCloseCase& c, std::ostream* out) { *out << c.name; }

class IdleCloseTest : public KeptConnectionTest,
                      public ::testing::WithParamInterface<IdleCloseCase> {};

// Each request's answer arms the close; each next request finds its kept
// connection closed, goes out once on a new one, and is answered.
TEST_P(IdleCloseTest, ClosedKeptConnectionCostsNoRequest) {
  const IdleCloseCase& c = GetParam();
  constexpr int kRequests = 3;
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::CloseWhenIdle(c.idle, c.style, kRequests));
  const std::string head = "{\"n\":";
  const std::string tail = "1}";
  std::vector<BodyPiece> body = {{head.data(), head.size()}};
  if (c.pieces) body.push_back({tail.data(), tail.size()});
  const uint64_t start = transport::ConnectionsOpened();
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Send(Folder(body)), 0);
    ASSERT_TRUE(cloud_->WaitForIdleCloses(i + 1, kWait));
  }
  EXPECT_EQ(FolderRequests(), static_cast<size_t>(kRequests));
  for (const cloud::RecordedRequest& r :
       cloud_->RequestsTo(Service::kPrint, "/print/v1/files")) {
    EXPECT_EQ(r.Body(), c.pieces ? head + tail : head);
  }
  EXPECT_EQ(transport::ConnectionsOpened() - start,
            static_cast<uint64_t>(kRequests));
  EXPECT_EQ(ErrorRecords(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Closes, IdleCloseTest,
    ::testing::Values(
        IdleCloseCase{"CloseNotifyWhenIdle", std::chrono::milliseconds(20),
                      CloseStyle::kCloseNotify, false},
        IdleCloseCase{"CloseNotifyWhenIdlePieces",
                      std::chrono::milliseconds(20), CloseStyle::kCloseNotify,
                      true},
        IdleCloseCase{"CloseNotifyAfterEveryAnswer",
                      std::chrono::milliseconds(0), CloseStyle::kCloseNotify,
                      false},
        IdleCloseCase{"FinOnlyWhenIdle", std::chrono::milliseconds(20),
                      CloseStyle::kFinOnly, false},
        IdleCloseCase{"FinOnlyAfterEveryAnswer", std::chrono::milliseconds(0),
                      CloseStyle::kFinOnly, false},
        IdleCloseCase{"ResetWhenIdle", std::chrono::milliseconds(20),
                      CloseStyle::kReset, false}),
    [](const ::testing::TestParamInfo<IdleCloseCase>& info) {
      return std::string(info.param.name);
    });

// Two kept connections, both closed while idle: the next request passes
// both by and goes out once, on a third.
TEST_F(KeptConnectionTest, EveryClosedKeptConnectionIsPassedBy) {
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::CloseWhenIdle(std::chrono::milliseconds(20),
                                           CloseStyle::kCloseNotify, 2));
  const uint64_t start = transport::ConnectionsOpened();
  EXPECT_EQ(Send(Folder()), 0);
  HttpRequest second = Folder();
  second.freshConnection = true;  // the first stays kept
  EXPECT_EQ(Send(second), 0);
  ASSERT_TRUE(cloud_->WaitForIdleCloses(2, kWait));
  EXPECT_EQ(Send(Folder()), 0);
  EXPECT_EQ(FolderRequests(), 3u);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 3u);
  EXPECT_EQ(ErrorRecords(), std::vector<std::string>{});
}

struct StallCase {
  const char* name;
  bool kept;  // on a connection an earlier request left open
  Fault fault;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StallTest : public KeptConnectionTest,
                  public ::testing::WithParamInterface<StallCase> {};

// 60 s without a byte become 2 s here; the total (2000 s) becomes 66 s,
// the connect time-out a third of a second.
TEST_P(StallTest, NoByteForTheStallTimeFailsWithTheTimeOutCode) {
  const StallCase& c = GetParam();
  transport::SetTimeoutDivisorForTesting(30);
  const uint64_t start = transport::ConnectionsOpened();
  if (c.kept) {
    ASSERT_EQ(Send(Folder()), 0);
  }
  cloud_->InjectFault(Endpoint::kFolder, c.fault);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(Send(Folder()), 28);  // CURLE_OPERATION_TIMEDOUT
  const auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(transport::ConnectionsOpened() - start, 1u);
  EXPECT_EQ(FolderRequests(), c.kept ? 2u : 1u);
  EXPECT_EQ(ErrorRecords(),
            std::vector<std::string>{
                "request failed, curl code 28: Timeout was reached(test)"});
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StallTest,
    ::testing::Values(
        StallCase{"FreshNoAnswer", false,
                  Fault::Delay(std::chrono::seconds(60))},
        StallCase{"KeptNoAnswer", true, Fault::Delay(std::chrono::seconds(60))},
        StallCase{"FreshSilentAfterHead", false, Fault::StallAfterHead()},
        StallCase{"KeptSilentAfterHead", true, Fault::StallAfterHead()},
        StallCase{"FreshStallsMidBody", false, Fault::StallMidBody()},
        StallCase{"KeptStallsMidBody", true, Fault::StallMidBody()}),
    [](const ::testing::TestParamInfo<StallCase>& info) {
      return std::string(info.param.name);
    });

// The real values, as the named requests describe them, reach libcurl
// unscaled; the divisor scales each, the stall bound never below libcurl's
// one second.
TEST_F(KeptConnectionTest, TimeOutsAreTheRequestsOwnDividedByTheDivisor) {
  struct Case {
    long divisor;
    long connectMs, totalMs, stallS;
  };
  const Case cases[] = {{1, 10000, 2000000, 60},
                        {30, 333, 66666, 2},
                        {100, 100, 20000, 1},
                        {100000, 1, 20, 1}};
  const HttpRequest runner = Folder();
  ASSERT_EQ(runner.connectTimeoutS, 10);
  ASSERT_EQ(runner.totalTimeoutS, 2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    transport::SetTimeoutDivisorForTesting(c.divisor);
    const transport::AppliedTimeouts applied = transport::TimeoutsOf(runner);
    EXPECT_EQ(applied.connectMs, c.connectMs);
    EXPECT_EQ(applied.totalMs, c.totalMs);
    EXPECT_EQ(applied.stallS, c.stallS);
  }
  HttpRequest unbounded = runner;
  unbounded.connectTimeoutS = 0;
  unbounded.totalTimeoutS = 0;
  const transport::AppliedTimeouts none = transport::TimeoutsOf(unbounded);
  EXPECT_EQ(none.connectMs, 0);
  EXPECT_EQ(none.totalMs, 0);
}

// At the real values an answer that takes longer than any time-out a unit
// mistake would make (2000 s taken as milliseconds) still arrives.
TEST_F(KeptConnectionTest, RealTimeOutsLetASlowAnswerArrive) {
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::Delay(std::chrono::milliseconds(2500)));
  EXPECT_EQ(Send(Folder()), 0);
  EXPECT_EQ(ErrorRecords(), std::vector<std::string>{});
}

// The sockets a program started now finds open. posix_spawn, as system()
// and most hosts' process launchers use it: no fork handler runs, so only
// close-on-exec keeps a socket out.
std::string SocketsSeenByAProgram() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char sh[] = "sh";
  char dashC[] = "-c";
  char script[] =
      "for f in /proc/$$/fd/*; do readlink \"$f\"; done | grep '^socket:' "
      "|| true";
  char* argv[] = {sh, dashC, script, nullptr};
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string seen = rc == 0 ? "" : "no program";
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) {
    seen.append(chunk, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (rc == 0) ::waitpid(pid, &status, 0);
  return seen;
}

TEST_F(KeptConnectionTest, ProgramStartedAfterARequestInheritsNoSocket) {
  ASSERT_EQ(Send(Folder()), 0);  // its connection stays open, kept
  EXPECT_EQ(SocketsSeenByAProgram(), "");
}

// A child after fork sends on a connection of its own; the parent's kept
// one is left as it was and carries the parent's next request.
TEST_F(KeptConnectionTest, ChildAfterForkAndItsParentBothSendOnTheirOwn) {
  const uint64_t start = transport::ConnectionsOpened();
  ASSERT_EQ(Send(Folder()), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::string body, header;
    const uint64_t before = transport::ConnectionsOpened();
    const bool ok = transport::Perform(Folder(), body, header).code == 0 &&
                    transport::ConnectionsOpened() - before == 1;
    ::_exit(ok ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Send(Folder()), 0);
  EXPECT_EQ(Send(Folder()), 0);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 1u);
  EXPECT_EQ(FolderRequests(), 4u);
  EXPECT_EQ(ErrorRecords(), std::vector<std::string>{});
}

}  // namespace
}  // namespace skyquill::test
