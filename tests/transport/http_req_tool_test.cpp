// SPDX-License-Identifier: Apache-2.0
// The print request runner against the local print cloud over real HTTPS,
// trusting the test CA through libcurl's default store.
#include "transport/http_req_tool.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "header_lines.h"
#include "log_reader.h"
#include "scoped_environment.h"
#include "temp_dir.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::CertChoice;
using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;
using transport::HttpReqTool;

// Sends POSTs through HttpReqTool::PostRequest to the local print cloud and compares what the
// cloud recorded with what the caller passed. The result code tells only whether the exchange
// completed: 404 and 500 also give 0, and a caller has to take the status from the header text. A
// failed connection, a refused scheme or a bad certificate gives a libcurl code and leaves no
// request recorded. The last test needs no server and calls the write callback directly.
class RequestRunnerTest : public TransportTest {
 protected:
  std::vector<cloud::RecordedRequest> FolderRequests() {
    return cloud_->RequestsTo(Service::kPrint, "/print/v1/files");
  }
};

TEST_F(RequestRunnerTest, EmptyBodyIsAPostOfLengthZeroWithCallerLinesInOrder) {
  // The caller's Content-Type takes the place of the one libcurl adds to a POST by itself, so it
  // must keep its own position between the other two.
  const std::vector<std::string> lines = {
      "X-First: 1", "Content-Type: application/json", "X-Last: 3"};
  std::string body, header;
  EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "", lines, body, header), 0);

  const auto requests = FolderRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].Header("Content-Length"), "0");
  EXPECT_EQ(requests[0].Body(), "");
  // The caller's lines, in order, and no line of the runner's own.
  EXPECT_TRUE(HeaderLinesAre(requests[0], lines));
  // The server's answer still arrives, status line to final empty line.
  EXPECT_FALSE(body.empty());
  EXPECT_EQ(header.rfind("HTTP/1.1 ", 0), 0u);
  // Stops the test on a shorter text: size() - 4 would wrap around as an unsigned value and substr
  // would throw.
  ASSERT_GE(header.size(), 4u);
  EXPECT_EQ(header.substr(header.size() - 4), "\r\n\r\n");
}

TEST_F(RequestRunnerTest, WithoutLinesOnlyLibcurlDefaultsGoOut) {
  std::string body, header;
  EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "{}", {}, body, header), 0);
  const auto requests = FolderRequests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> names;
  for (const std::string& line : requests[0].headerLines) {
    names.push_back(line.substr(0, line.find(':')));
  }
  // Content-Type is here although no line was passed: libcurl adds its form type to a POST that
  // has none.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "Content-Length",
                                             "Content-Type"}));
}

TEST_F(RequestRunnerTest, BodyWithZeroBytesArrivesWhole) {
  std::string payload;
  // Every seventh byte is zero, the first included, so code that took the payload for a C string
  // would see it as empty. The others take the low byte of i: 1 stays 1, while 256, no multiple of
  // 7, also becomes 0.
  for (int i = 0; i < 300000; ++i) payload += static_cast<char>(i % 7 ? i : 0);
  std::string body, header;
  EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, payload,
                                     {"Content-Type: application/octet-stream"},
                                     body, header),
            0);
  const auto requests = FolderRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Content-Length"),
            std::to_string(payload.size()));
  EXPECT_EQ(requests[0].Body().size(), payload.size());
  EXPECT_TRUE(requests[0].Body() == payload);
}

TEST_F(RequestRunnerTest, ErrorStatusesAreACompletedExchange) {
  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    const std::string answer =
        nlohmann::json{{"error", {{"code", status}}}}.dump();
    cloud_->InjectFault(Endpoint::kFolder, Fault::Status(status, answer));
    std::string body, header;
    EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "{}", {}, body, header), 0);
    EXPECT_EQ(body, answer);
    EXPECT_EQ(header.rfind("HTTP/1.1 " + std::to_string(status), 0), 0u);
  }
}

TEST_F(RequestRunnerTest, TransportFailuresReturnLibcurlCodeAndNoText) {
  struct Case {
    const char* url;
    int expected;
  };
  const Case cases[] = {
      // Nothing listens there inside the test's namespace.
      {"https://127.0.0.14/print/v1/files", CURLE_COULDNT_CONNECT},
      // Refused before any connection: a token must never go out in clear.
      {"http://127.0.0.13/print/v1/files", CURLE_UNSUPPORTED_PROTOCOL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string body, header;
    EXPECT_EQ(HttpReqTool::PostRequest(c.url, "{}", {}, body, header),
              c.expected);
    EXPECT_EQ(body, "");
    EXPECT_EQ(header, "");
  }
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(RequestRunnerTest, ServerCertificateIsVerified) {
  // An unknown issuer and a certificate for another name end in the same libcurl code, so the
  // traced number tells which round failed.
  for (const CertChoice cert :
       {CertChoice::kUntrusted, CertChoice::kWrongName}) {
    SCOPED_TRACE(static_cast<int>(cert));
    cloud_->SetCertificate(Service::kPrint, cert);
    std::string body, header;
    EXPECT_EQ(HttpReqTool::PostRequest(kFolderUrl, "{}", {}, body, header),
              CURLE_PEER_FAILED_VERIFICATION);
  }
  EXPECT_TRUE(FolderRequests().empty());
}

TEST(RequestRunnerSinkTest, MissingTargetOrDataAbortsAndIsLogged) {
  TempDir dir("runner-sink");
  ScopedEnvironment environment;
  ASSERT_TRUE(UseHostSettings(environment, dir / "host_settings.json",
                              nlohmann::json{{"logFile", dir / "log.txt"}}.dump()));
  char data[4] = {'a', 'b', 'c', 'd'};
  std::string target;
  // libcurl aborts a transfer when the callback returns anything but the byte count it offered.
  // Here 4 bytes are offered, and -1 as size_t is the largest value, so it cannot pass for a full
  // write.
  EXPECT_EQ(HttpReqTool::OnWriteData(data, 1, 4, nullptr),
            static_cast<size_t>(-1));
  EXPECT_EQ(HttpReqTool::OnWriteData(nullptr, 1, 4, &target),
            static_cast<size_t>(-1));
  // Size and count multiply: 2 items of 2 bytes are 4 bytes taken. The target then holds just
  // abcd, so the refused call with null data added nothing.
  EXPECT_EQ(HttpReqTool::OnWriteData(data, 2, 2, &target), 4u);
  EXPECT_EQ(target, "abcd");
  EXPECT_EQ(CountRecords(ReadLogFile(dir / "log.txt"),
                         "fail init memory(HttpReqTool::OnWriteData)", 3),
            2u);
}

}  // namespace
}  // namespace skyquill::test
