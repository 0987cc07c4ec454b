// SPDX-License-Identifier: Apache-2.0
// Answers too large to keep: each named request ends its transfer at its
// bound with code 63 and one record, whether the length was announced or
// the body never ends; and a record shows at most a prefix of an answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "account/get_access_token_request.h"
#include "common/log_record.h"
#include "log_reader.h"
#include "temp_dir.h"
#include "transport/base_api_service.h"
#include "transport/http_req_tool.h"
#include "transport/http_request.h"
#include "transport_test.h"

namespace skyquill::test {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;
using transport::HttpRequest;

constexpr uint64_t kMiB = 1024 * 1024;
// Far above every bound; the cloud makes it while it sends it.
constexpr uint64_t kHugeAnswer = 512 * kMiB;
// What a stopped transfer may have let the cloud hand to TLS: the bound
// and the socket buffers of both sides, nowhere near the whole answer.
constexpr uint64_t kMostSentBeforeTheEnd = 64 * kMiB;

struct AnswerCase {
  const char* name;
  const char* request;  // "runner", "smart-home" or "token"
  Fault fault;
  const char* part;  // "body" or "header" in the record
  uint64_t bound;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class BoundedAnswerTest : public TransportTest,
                          public ::testing::WithParamInterface<AnswerCase> {
 protected:
  HttpRequest Describe(const std::string& name) {
    if (name == "runner") {
      return transport::HttpReqTool::DescribeRequest(kFolderUrl, {}, {});
    }
    if (name == "smart-home") {
      return transport::BaseApiService::DescribeRequest(kDevicesUrl, {});
    }
    EXPECT_TRUE(WriteFileBytes(ExeDir() + "/config/cacert.pem",
                               ReadFileBytes(cloud_.Pki().caCert)));
    static const std::string form = "grant_type=authorization_code";
    return account::GetAccessTokenRequest().DescribePost(
        "https://127.0.0.11/oauth2/v3/token", form, {}, 10, 12);
  }
};

Endpoint EndpointOf(const std::string& request) {
  return request == "runner"       ? Endpoint::kFolder
         : request == "smart-home" ? Endpoint::kDevices
                                   : Endpoint::kToken;
}

Service ServiceOf(const std::string& request) {
  return request == "runner"       ? Service::kPrint
         : request == "smart-home" ? Service::kSmartHome
                                   : Service::kOAuth;
}

TEST_P(BoundedAnswerTest, EndsAtTheBoundWithCode63AndOneRecord) {
  const AnswerCase& c = GetParam();
  const HttpRequest request = Describe(c.request);
  if (std::string(c.part) == "body") {
    EXPECT_EQ(request.maxBodyBytes, c.bound);
  }
  cloud_->InjectFault(EndpointOf(c.request), c.fault);

  std::string body, header;
  const transport::HttpOutcome outcome =
      transport::Perform(request, body, header);
  EXPECT_EQ(outcome.code, 63);
  EXPECT_LE(body.size(), request.maxBodyBytes);
  EXPECT_LE(header.size(), transport::kMaxHeaderBytes);
  if (c.fault.fillerBytes > 0) {
    // Refused on its announced length: not a byte of it is read.
    EXPECT_TRUE(body.empty()) << body.size();
  }
  EXPECT_LT(cloud_->FillerBytesSent(ServiceOf(c.request)),
            kMostSentBeforeTheEnd);

  std::vector<std::string> errors;
  for (const LogEntry& entry : ReadLogFile(LogPath())) {
    if (entry.level == 4) errors.push_back(entry.text);
  }
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_EQ(errors[0], std::string("answer ") + c.part + " above " +
                           std::to_string(c.bound) +
                           " bytes refused, curl code 63: Maximum file size "
                           "exceeded(" +
                           request.logTag + ")");

  // The next request of the same kind is answered as usual.
  body.clear();
  header.clear();
  EXPECT_EQ(transport::Perform(request, body, header).code, 0);
}

const Fault kEndlessHeader = [] {
  Fault f = Fault::Filler(0);
  f.fillerInHeader = true;
  return f;
}();

INSTANTIATE_TEST_SUITE_P(
    Requests, BoundedAnswerTest,
    ::testing::Values(AnswerCase{"RunnerAnnounced", "runner",
                                 Fault::Filler(kHugeAnswer), "body", 64 * 1024},
                      AnswerCase{"RunnerEndless", "runner", Fault::Filler(0),
                                 "body", 64 * 1024},
                      AnswerCase{"RunnerEndlessHeader", "runner",
                                 kEndlessHeader, "header",
                                 transport::kMaxHeaderBytes},
                      AnswerCase{"SmartHomeAnnounced", "smart-home",
                                 Fault::Filler(kHugeAnswer), "body", kMiB},
                      AnswerCase{"SmartHomeEndless", "smart-home",
                                 Fault::Filler(0), "body", kMiB},
                      AnswerCase{"TokenAnnounced", "token",
                                 Fault::Filler(kHugeAnswer), "body", 64 * 1024},
                      AnswerCase{"TokenEndless", "token", Fault::Filler(0),
                                 "body", 64 * 1024},
                      AnswerCase{"TokenEndlessHeader", "token", kEndlessHeader,
                                 "header", transport::kMaxHeaderBytes}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) {
      return std::string(info.param.name);
    });

TEST(AnswerForRecordTest, ShowsAPrefixAndTheLengthOfALongAnswer) {
  const std::string fits(kAnswerRecordBytes, 'a');
  EXPECT_EQ(AnswerForRecord(""), "");
  EXPECT_EQ(AnswerForRecord(fits), fits);
  EXPECT_EQ(AnswerForRecord(fits + "b"), fits + "...(4097 bytes)");
  const std::string big(3 * kMiB, 'c');
  EXPECT_EQ(AnswerForRecord(big), std::string(kAnswerRecordBytes, 'c') +
                                      "...(" + std::to_string(big.size()) +
                                      " bytes)");
  // A two-byte sequence across the cut is left out whole.
  const std::string split =
      std::string(kAnswerRecordBytes - 1, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(AnswerForRecord(split), std::string(kAnswerRecordBytes - 1, 'a') +
                                        "...(" + std::to_string(split.size()) +
                                        " bytes)");
  // One ending at the cut stays.
  const std::string ends =
      std::string(kAnswerRecordBytes - 2, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(AnswerForRecord(ends), std::string(kAnswerRecordBytes - 2, 'a') +
                                       "\xC3\xA9" + "...(" +
                                       std::to_string(ends.size()) + " bytes)");
}

}  // namespace
}  // namespace skyquill::test
