// SPDX-License-Identifier: Apache-2.0
// SkyquillDataUpload as a table of print cloud answers, each in a host
// process of its own against the local cloud.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e_fixture.h"
#include "skyquill/skyquill.h"

namespace skyquill::test {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// One row of the table. The test body runs before, Start(), after and then one host process, and
// checks the printed result and the request counts against the remaining fields.
struct UploadCase {
  const char* name;
  std::function<void(E2eTest&)> before;  // before Start()
  std::function<void(E2eTest&)> after;   // after Start()
  int32_t code;
  // Exact request counts at the folder, upload and execute endpoints.
  int folders;
  int uploads;
  int executes;
  // Left empty, the id goes unchecked, so a row that expects success should name one only when it
  // dictates the execute answer itself, as ErrorStatusWithGoodBody does with T-77.
  std::string taskId = "";  // expected when not empty
};

// GoogleTest finds this by argument lookup and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadTest : public E2eTest,
                   public ::testing::WithParamInterface<UploadCase> {};

void Nothing(E2eTest&) {}

std::function<void(E2eTest&)> Answer(Endpoint endpoint, int status,
                                     std::string body) {
  // Captures copies, because the returned function runs inside a test, long after the table row
  // that built it was evaluated.
  return [=](E2eTest& t) {
    t.cloud_->InjectFault(endpoint, Fault::Status(status, body));
  };
}

TEST_P(UploadTest, EndsWithItsCode) {
  const UploadCase& c = GetParam();
  c.before(*this);
  Start();
  c.after(*this);
  const TestDevice device = cloud_.Device(0);
  const std::string path = WriteInput("doc.prn", SamplePrintFile(4096));
  const HostResult r = Run({"init", "start", "Office", device.prodId, "upload",
                            path, device.prodId, device.sn, "$job", "1", "0"});
  // A fatal check, since the upload result means nothing if the session did not start.
  ASSERT_EQ(r.Line("start")["rc"], 0) << r.out;
  const nlohmann::json line = r.Line("upload");
  EXPECT_EQ(line["rc"], c.code) << r.out;
  if (!c.taskId.empty()) {
    EXPECT_EQ(line.value("taskId", ""), c.taskId);
  }
  if (c.code != 0) {
    // The "?" default makes an absent member fail too: after an error taskId must be present and
    // empty.
    EXPECT_EQ(line.value("taskId", "?"), "");
  }
  // The Printed row expects one request here and one at execute, although this path is a prefix of
  // that one, so To has to match whole paths.
  EXPECT_EQ(To(Service::kPrint, "/print/v1/files").size(),
            static_cast<size_t>(c.folders));
  EXPECT_EQ(To(Service::kPrint, "/print/v1/upload/files").size(),
            static_cast<size_t>(c.uploads));
  EXPECT_EQ(To(Service::kPrint, "/print/v1/files/execute").size(),
            static_cast<size_t>(c.executes));
  // Only the numeric id row expects a record; a missing member, as in FolderAnsweredEmptyObject,
  // must leave none.
  EXPECT_EQ(ErrorRecords("json throw an error: "),
            c.code == kJsonReadError ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadTest,
    ::testing::Values(
        UploadCase{"Printed", Nothing, Nothing, kSuccess, 1, 1, 1},
        // How each answer is read is PrintInterfaceFaultTest's; here one
        // unusable answer per step, and where the flow stops.
        UploadCase{"FolderAnsweredEmptyObject", Nothing,
                   Answer(Endpoint::kFolder, 200, "{}"), kResponseMemberMissing,
                   1, 0, 0},
        UploadCase{"UploadAnsweredWithoutId", Nothing,
                   Answer(Endpoint::kUpload, 200, R"({"name":"test.prn"})"),
                   kResponseMemberMissing, 1, 1, 0},
        UploadCase{"TaskNumericId", Nothing,
                   Answer(Endpoint::kExecute, 200, R"({"task":{"id":42}})"),
                   kJsonReadError, 1, 1, 1},
        UploadCase{"ErrorStatusWithGoodBody", Nothing,
                   Answer(Endpoint::kExecute, 500, R"({"task":{"id":"T-77"}})"),
                   kSuccess, 1, 1, 1, "T-77"},
        UploadCase{"NoPrintRoute",
                   [](E2eTest& t) {
                     // Runs before Start(), so the host never sees a print route, and the flow
                     // must end with zero requests at all three endpoints.
                     t.options_.orbisConfig["routes"].erase(
                         "com.orvanta.cloud.print");
                   },
                   Nothing, kNoPrintServiceUrl, 0, 0, 0},
        UploadCase{
            "NoPrintToken",
            [](E2eTest& t) { t.options_.omit.insert(kPrintCredentialFile); },
            Nothing, kNoPrintCloudToken, 0, 0, 0}),
    [](const ::testing::TestParamInfo<UploadCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill::test
