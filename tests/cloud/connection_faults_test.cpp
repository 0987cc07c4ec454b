// The faults that end or stall a connection do so on the wire as asked: a
// kept connection closed once idle in the asked form, after an answer that
// did not announce it; an answer cut off after its head or halfway with the
// connection held open. Each faulted request arrives once.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "cloud_fixture.h"
#include "raw_tls_client.h"

namespace skyquill::test {
namespace {

using cloud::CloseStyle;
using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;
using End = RawTlsClient::End;

// These tests talk to the cloud through a raw TLS client, because what they check is how the
// connection itself ends or falls silent. Each one sets a fault on the folder endpoint, connects,
// sends a hand-written folder request, and reads first the answer and then the state of the
// connection. The cloud's own counts of requests and idle closes are compared with what the client
// saw. The two parameterized suites share the helpers here and differ in whether the answer
// arrives whole.
class ConnectionFaultTest : public CloudFixture {
 protected:
  // A failed ASSERT leaves only this helper, so the calling test runs on to its own next
  // assertion.
  void Connect(RawTlsClient* client) {
    std::string error;
    ASSERT_TRUE(client->Connect(cloud_->Address(Service::kPrint),
                                cloud_->Port(Service::kPrint),
                                cloud_.Pki().caCert, &error))
        << error;
  }
  // The body is taken from the fixture's correct request and its length is counted from it, so
  // only the head is written by hand. It has no Connection header, which in HTTP/1.1 means the
  // connection is to be kept.
  void SendFolderRequest(RawTlsClient* client) {
    const std::string body = FolderRequest(printToken_).body;
    ASSERT_TRUE(client->Send(
        "POST /print/v1/files HTTP/1.1\r\nHost: " +
        cloud_->Address(Service::kPrint) +
        "\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
        printToken_ + "\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body));
  }
  // Counts what reached the cloud, so a request sent twice would show as 2 even if the client saw
  // one answer.
  size_t FolderRequests() {
    return cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size();
  }
};

struct CloseCase {
  const char* name;
  std::chrono::milliseconds idle;
  CloseStyle style;
  End end;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class IdleCloseFault : public ConnectionFaultTest,
                       public ::testing::WithParamInterface<CloseCase> {};

TEST_P(IdleCloseFault, AnswersAsKeptThenEndsTheConnectionAsAsked) {
  const CloseCase& c = GetParam();
  cloud_->InjectFault(Endpoint::kFolder, Fault::CloseWhenIdle(c.idle, c.style));
  RawTlsClient client;
  Connect(&client);
  SendFolderRequest(&client);
  ASSERT_TRUE(client.ReadAnswer(10000));
  EXPECT_EQ(client.Status(), 200) << client.Body();
  EXPECT_EQ(client.Received().find("Connection: close"), std::string::npos);
  EXPECT_EQ(client.ReadEnd(10000), c.end);
  // Waiting for the first counted close keeps the exact count below from being read too early;
  // that count then rules out a second close.
  EXPECT_TRUE(cloud_->WaitForIdleCloses(1, std::chrono::seconds(10)));
  EXPECT_EQ(cloud_->IdleCloses(), 1);
  EXPECT_EQ(FolderRequests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, IdleCloseFault,
    ::testing::Values(
        CloseCase{"CloseNotifyWhenIdle", std::chrono::milliseconds(30),
                  CloseStyle::kCloseNotify, End::kCloseNotify},
        CloseCase{"CloseNotifyBehindTheAnswer", std::chrono::milliseconds(0),
                  CloseStyle::kCloseNotify, End::kCloseNotify},
        CloseCase{"FinOnlyWhenIdle", std::chrono::milliseconds(30),
                  CloseStyle::kFinOnly, End::kFinOnly},
        CloseCase{"ResetWhenIdle", std::chrono::milliseconds(30),
                  CloseStyle::kReset, End::kReset}),
    [](const ::testing::TestParamInfo<CloseCase>& info) {
      return std::string(info.param.name);
    });

// A request that arrives before the idle time is up is served as usual on
// the same connection, and the close waits for the next idle spell.
TEST_F(ConnectionFaultTest, NextRequestInTimeKeepsTheConnection) {
  // Thirty seconds is far longer than the pause between the two requests, so the close cannot fall
  // due in between.
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::CloseWhenIdle(std::chrono::seconds(30),
                                           CloseStyle::kCloseNotify));
  RawTlsClient client;
  Connect(&client);
  SendFolderRequest(&client);
  ASSERT_TRUE(client.ReadAnswer(10000));
  // Received() keeps growing over both answers, so the search for the second status line starts
  // here and cannot match the first.
  const size_t first = client.Received().size();
  SendFolderRequest(&client);
  // Reads on until the second status line is there, or until a read brings something other than
  // more data. Either can end the loop, which is why the assertion after it looks again.
  while (client.Received().find("HTTP/1.1 200 OK", first) ==
             std::string::npos &&
         client.ReadEnd(10000) == End::kMoreData) {
  }
  ASSERT_NE(client.Received().find("HTTP/1.1 200 OK", first),
            std::string::npos);
  EXPECT_EQ(client.ReadEnd(100), End::kStillOpen);
  EXPECT_EQ(cloud_->IdleCloses(), 0);
  EXPECT_EQ(FolderRequests(), 2u);
}

struct StallCase {
  const char* name;
  Fault fault;
  bool someBody;  // half the body arrives
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StallFault : public ConnectionFaultTest,
                   public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallFault, SendsPartOfTheAnswerAndHoldsTheConnectionSilent) {
  const StallCase& c = GetParam();
  cloud_->InjectFault(Endpoint::kFolder, c.fault);
  RawTlsClient client;
  Connect(&client);
  SendFolderRequest(&client);
  // The head is the only part that arrives whole in both cases, so the read stops at its blank
  // line instead of waiting for a complete answer.
  ASSERT_TRUE(client.ReadUntil("\r\n\r\n", 10000));
  // What more arrives within a short while: half the body or nothing.
  while (client.ReadEnd(200) == End::kMoreData) {
  }
  EXPECT_EQ(client.ReadEnd(300), End::kStillOpen);
  const std::string& received = client.Received();
  const size_t headEnd = received.find("\r\n\r\n") + 4;
  const size_t at = received.find("Content-Length: ");
  ASSERT_NE(at, std::string::npos);
  // The header name with its colon and space is 16 characters long, and stoul stops at the
  // carriage return behind the digits.
  const size_t announced = std::stoul(received.substr(at + 16));
  const size_t arrived = received.size() - headEnd;
  // With an announced length of 0 the check below would hold for both cases without proving that
  // anything was withheld.
  EXPECT_GT(announced, 0u);
  // The half is rounded down: of 41 announced bytes, 20 must have arrived.
  EXPECT_EQ(arrived, c.someBody ? announced / 2 : 0u);
  EXPECT_EQ(FolderRequests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Points, StallFault,
    ::testing::Values(StallCase{"AfterHead", Fault::StallAfterHead(), false},
                      StallCase{"MidBody", Fault::StallMidBody(), true}),
    [](const ::testing::TestParamInfo<StallCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill::test
