// SPDX-License-Identifier: Apache-2.0
// The print service client against the local cloud over real HTTPS: header
// lines, bodies as they arrive, response codes and log records.
#include "print/print_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_wire.h"
#include "header_lines.h"
#include "in_process_test.h"
#include "installation.h"
#include "log_reader.h"
#include "secret_scan.h"
#include "skyquill/skyquill.h"
#include "test_cloud.h"

namespace SkyquillSdk {
namespace {

using skyquill::cloud::Endpoint;
using skyquill::cloud::Fault;
using skyquill::cloud::RecordedRequest;
using skyquill::cloud::Service;
using skyquill::test::CountRecords;
using skyquill::test::HeaderLinesAre;

// Drives the print client against a local HTTPS cloud and checks what arrived there and what the
// client logged. The fixture gives the client a token and the cloud's address; a full run then
// goes folder, upload, execute, cancel, and the identifier each step returns feeds the next. Fault
// cases place a canned answer on one endpoint just before the call and compare the returned code.
// After each test the log is searched for the cloud's secrets. The settings filled in here
// reappear as text in ExpectedExecuteBody, so the two must change together.
ConvertInfo FlowConvertInfo() {
  ConvertInfo info;
  info.colorMode = "gray";
  info.exportType = "prn";
  info.imageDpi = 600;
  info.quality = 100;
  info.range = "1-10";
  info.scale = 100;
  info.sheetCount = 1;
  return info;
}

class PrintInterfaceTest : public skyquill::test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone; without this check the
    // lines below would go on to use a cloud that may not have started.
    if (HasFatalFailure()) return;
    token_ = cloud_.PrintToken();
    print_.SetAccessToken(token_);
    print_.SetBaseUrl(cloud_->Origin(Service::kPrint));
  }

  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there may be no installation to read a log
    // from.
    if (installation_) {
      EXPECT_TRUE(skyquill::test::ContainsNoSecret(
          installation_->ReadLog(), cloud_.Secrets(), "log file"));
    }
  }

  // As the tests use it, a path ending in "/" also matches what follows, such as the task
  // identifier of a cancel request, while "/print/v1/files" does not take in
  // "/print/v1/files/execute". The query is left out of the match.
  std::vector<RecordedRequest> To(const std::string& path) {
    return cloud_->RequestsTo(Service::kPrint, path);
  }

  size_t Records(const std::string& prefix, int level) {
    size_t count = 0;
    for (const auto& entry :
         skyquill::test::ReadLogFile(installation_->LogFile())) {
      // rfind with position 0 can match at the start alone, so this is a prefix test. The tests
      // look for requests and responses at level 3 and for JSON errors at level 4.
      if (entry.level == level && entry.text.rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }

  PrintInfo Printer() const {
    PrintInfo info;
    // The same "{JOB}", 1 and 2 are passed to ExpectedExecuteBody in the first test, so a change
    // here must be made there too.
    info.data = BuildJobText("{JOB}", 1, 2);
    info.prodId = cloud_.Device(0).prodId;
    info.sid = "printParameter";
    info.sn = cloud_.Device(0).sn;
    return info;
  }

  // Folder and upload of `file`; the file identifier.
  std::string Upload(const std::string& file) {
    std::string folderId;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(print_.CreatePrintFileDir(folderId), 0);
    std::string fileId;
    EXPECT_EQ(print_.UploadFile(reinterpret_cast<const uint8_t*>(file.data()),
                                file.size(), folderId, fileId),
              0);
    return fileId;
  }

  std::string token_;
  PrintInterface print_;
};

TEST_F(PrintInterfaceTest, FourRequestsCarryTheirHeaderLinesAndBodies) {
  static const char kFile[] = "%!PS\0binary\r\n\xff tail";
  // The length is given because the document holds a zero byte; built from the pointer alone, the
  // string would stop after "%!PS". The minus one drops the literal's own terminator.
  const std::string file(kFile, sizeof(kFile) - 1);
  std::string folderId;
  ASSERT_EQ(print_.CreatePrintFileDir(folderId), 0);
  ASSERT_FALSE(folderId.empty());
  std::string fileId;
  ASSERT_EQ(print_.UploadFile(reinterpret_cast<const uint8_t*>(file.data()),
                              file.size(), folderId, fileId),
            0);
  EXPECT_EQ(cloud_->FileBytes(fileId), file);
  std::string taskId;
  ASSERT_EQ(
      print_.ExecutePrintPrnFile(FlowConvertInfo(), Printer(), fileId, taskId),
      0);
  ASSERT_FALSE(taskId.empty());
  ASSERT_EQ(print_.CancelPrint(taskId), 0);

  const std::string auth = "Authorization: Bearer " + token_;
  const auto folder = To("/print/v1/files");
  ASSERT_EQ(folder.size(), 1u);
  EXPECT_EQ(folder[0].method, "POST");
  EXPECT_TRUE(
      HeaderLinesAre(folder[0], {"Content-Type: application/json", auth}));

  const auto upload = To("/print/v1/upload/files");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(upload[0].target, "/print/v1/upload/files?uploadType=multipart");
  EXPECT_TRUE(
      HeaderLinesAre(upload[0], {auth,
                                 "Content-Type: multipart/related;"
                                 "boundary=OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO",
                                 "Accept: application/json"}));
  EXPECT_EQ(upload[0].Body(),
            skyquill::test::ExpectedUploadBody(folderId, file));

  const auto execute = To("/print/v1/files/execute");
  ASSERT_EQ(execute.size(), 1u);
  // No content type of its own: libcurl's default for a POST body follows.
  EXPECT_TRUE(HeaderLinesAre(
      execute[0], {auth, "x-ov-print-device-id: " + cloud_.Device(0).sn,
                   "Content-Type: application/x-www-form-urlencoded"}));

  const auto cancel = To("/print/v1/tasks/");
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].target, "/print/v1/tasks/" + taskId);
  EXPECT_TRUE(cancel[0].Body().empty());
  EXPECT_TRUE(
      HeaderLinesAre(cancel[0], {"Content-Type: application/json", auth}));

  // One response record per request, "taskId=" once, no header in the log.
  EXPECT_EQ(Records("responseHeader=", 3), 4u);
  const auto log = skyquill::test::ReadLogFile(installation_->LogFile());
  const std::string executeTag =
      "(SkyquillSdk::PrintInterface::ExecutePrintPrnFile)";
  EXPECT_EQ(CountRecords(log, "taskId=" + taskId + executeTag, 3), 1u);
  EXPECT_EQ(CountRecords(log,
                         "request body=" +
                             skyquill::test::ExpectedExecuteBody(
                                 fileId, "{JOB}", 1, 2, cloud_.Device(0).prodId,
                                 cloud_.Device(0).sn) +
                             executeTag,
                         3),
            1u);
  EXPECT_EQ(installation_->ReadLog().find("Authorization"), std::string::npos);
}

TEST_F(PrintInterfaceTest, UploadRecordShowsTheLengthNotTheDocument) {
  // 27 characters plus 100 make the 127 bytes that the log record must name.
  const std::string file =
      "CONFIDENTIAL-DOCUMENT-TEXT " + std::string(100, 'x');
  std::string folderId;
  ASSERT_EQ(print_.CreatePrintFileDir(folderId), 0);
  std::string fileId;
  ASSERT_EQ(print_.UploadFile(reinterpret_cast<const uint8_t*>(file.data()),
                              file.size(), folderId, fileId),
            0);
  EXPECT_EQ(installation_->ReadLog().find("CONFIDENTIAL-DOCUMENT-TEXT"),
            std::string::npos);
  // The whole body with the document's bytes replaced by their count.
  const auto log = skyquill::test::ReadLogFile(installation_->LogFile());
  // The folder request came first, so a count of one also shows that it writes no such record.
  EXPECT_EQ(Records("request body=", 3), 1u);
  // The body spans many lines but is compared as a single record: the reader turns the log's
  // escaped line breaks back into real ones.
  EXPECT_EQ(CountRecords(log,
                         "request body=" +
                             skyquill::test::ExpectedUploadBody(
                                 folderId, "<127 bytes of print data>") +
                             "(SkyquillSdk::PrintInterface::UploadFile)",
                         3),
            1u);
}

TEST_F(PrintInterfaceTest, EmptyFileStillSendsBothParts) {
  std::string folderId;
  ASSERT_EQ(print_.CreatePrintFileDir(folderId), 0);
  std::string fileId;
  ASSERT_EQ(print_.UploadFile(nullptr, 0, folderId, fileId), 0);
  const auto upload = To("/print/v1/upload/files");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(upload[0].Body(), skyquill::test::ExpectedUploadBody(folderId, ""));
  // Checks the length without relying on the expected text: the part before the document has 498
  // bytes besides the folder identifier and the closing boundary has 37, together 535.
  EXPECT_EQ(upload[0].Body().size(), 535 + folderId.size());
}

struct FaultCase {
  const char* name;
  Endpoint endpoint;
  Fault fault;
  // The code the faulted call must return; 0 is expected even for some error statuses.
  int32_t code;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PrintInterfaceFaultTest
    : public PrintInterfaceTest,
      public ::testing::WithParamInterface<FaultCase> {};

// Runs the step the fault is aimed at, after the steps before it.
TEST_P(PrintInterfaceFaultTest, TurnsTheAnswerIntoItsCode) {
  const FaultCase& c = GetParam();
  std::string fileId;
  // The earlier steps must run before the fault is placed, so that they get real answers. For the
  // folder and upload cases fileId stays empty, which the record count below relies on.
  if (c.endpoint == Endpoint::kExecute || c.endpoint == Endpoint::kCancel) {
    fileId = Upload("data");
  }
  cloud_->InjectFault(c.endpoint, c.fault);
  std::string out = "keep";
  int32_t code = -1;
  switch (c.endpoint) {
    case Endpoint::kFolder:
      code = print_.CreatePrintFileDir(out);
      break;
    case Endpoint::kUpload:
      // The folder identifier can be made up, because the answer to this upload is the injected
      // one.
      code = print_.UploadFile(reinterpret_cast<const uint8_t*>("d"), 1,
                               "folder", out);
      break;
    case Endpoint::kExecute:
      code =
          print_.ExecutePrintPrnFile(FlowConvertInfo(), Printer(), fileId, out);
      break;
    default:
      code = print_.CancelPrint("T-1");
      break;
  }
  EXPECT_EQ(code, c.code);
  if (c.code != 0) {
    EXPECT_EQ(out, "keep");
  }
  if (c.fault.kind == Fault::Kind::kClose) {
    // A transport failure writes no response record for that step.
    const size_t before = fileId.empty() ? 0u : 2u;
    // Execute and cancel cases have already logged two responses, from the folder and the upload
    // in Upload; the other two start with none. The closed connection must add nothing to that.
    EXPECT_EQ(Records("responseHeader=", 3), before);
  }
  // An answer that is not JSON at all has other codes and must not leave this record; an
  // identifier of the wrong type must.
  EXPECT_EQ(Records("json throw an error: ", 4),
            c.code == skyquill::kJsonReadError ? 1u : 0u);
}

// The HTTP status does not decide the result: a 500 or 403 with a usable body still gives 0. A
// body that is not JSON counts as a transport failure for the folder, has its own code for execute
// and is ignored by cancel. A task that is null, a string or inside an array counts as missing,
// while a numeric id is a read error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintInterfaceFaultTest,
    ::testing::Values(
        FaultCase{"FolderErrorStatusGoodBody", Endpoint::kFolder,
                  Fault::Status(500, R"({"filesList":[{"id":"F9"}]})"), 0},
        FaultCase{"FolderEmptyObject", Endpoint::kFolder,
                  Fault::Status(200, "{}"), skyquill::kResponseMemberMissing},
        FaultCase{"FolderNotJson", Endpoint::kFolder,
                  Fault::Status(502, "Bad Gateway"),
                  skyquill::kPrintTransportFailed},
        FaultCase{"FolderConnectionClosed", Endpoint::kFolder, Fault::Close(),
                  skyquill::kPrintTransportFailed},
        FaultCase{"UploadErrorStatusGoodBody", Endpoint::kUpload,
                  Fault::Status(403, R"({"id":"file-1"})"), 0},
        FaultCase{"UploadWithoutId", Endpoint::kUpload,
                  Fault::Status(200, R"({"name":"test.prn"})"),
                  skyquill::kResponseMemberMissing},
        FaultCase{"UploadConnectionClosed", Endpoint::kUpload, Fault::Close(),
                  skyquill::kPrintTransportFailed},
        FaultCase{"ExecuteErrorStatusGoodBody", Endpoint::kExecute,
                  Fault::Status(500, R"({"task":{"id":"T-5"}})"), 0},
        FaultCase{"ExecuteTaskNull", Endpoint::kExecute,
                  Fault::Status(200, R"({"task":null})"),
                  skyquill::kResponseMemberMissing},
        FaultCase{"ExecuteTaskString", Endpoint::kExecute,
                  Fault::Status(200, R"({"task":"T-5"})"),
                  skyquill::kResponseMemberMissing},
        FaultCase{"ExecuteTaskWithoutId", Endpoint::kExecute,
                  Fault::Status(200, R"({"task":{}})"),
                  skyquill::kResponseMemberMissing},
        FaultCase{"ExecuteNumericId", Endpoint::kExecute,
                  Fault::Status(200, R"({"task":{"id":5}})"),
                  skyquill::kJsonReadError},
        FaultCase{"ExecuteArray", Endpoint::kExecute,
                  Fault::Status(200, R"([{"task":{"id":"T"}}])"),
                  skyquill::kResponseMemberMissing},
        FaultCase{"ExecuteNotJson", Endpoint::kExecute,
                  Fault::Status(200, "queued"),
                  skyquill::kExecuteResponseNotJson},
        FaultCase{"ExecuteConnectionClosed", Endpoint::kExecute, Fault::Close(),
                  skyquill::kPrintTransportFailed},
        FaultCase{"CancelErrorStatusNotJson", Endpoint::kCancel,
                  Fault::Status(500, "oops"), 0},
        FaultCase{"CancelConnectionClosed", Endpoint::kCancel, Fault::Close(),
                  skyquill::kCancelTransportFailed}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // The name becomes part of the test's name, so it must be unique and hold just letters,
      // digits or underscores.
      return std::string(info.param.name);
    });

TEST_F(PrintInterfaceTest, FolderIdFromTheServerIsEscapedInTheUpload) {
  // A hostile identifier must not close the string and add members.
  cloud_->InjectFault(
      Endpoint::kFolder,
      Fault::Status(200, R"({"filesList":[{"id":"x\",\"parents\":[\"y"}]})"));
  std::string folderId;
  ASSERT_EQ(print_.CreatePrintFileDir(folderId), 0);
  // Reading the answer removes the escapes, so the identifier now holds bare quotes. The upload
  // has to put them back: each quote must appear as \" in the body, which keeps the whole text
  // inside parentFolder.
  ASSERT_EQ(folderId, R"(x","parents":["y)");
  std::string fileId;
  print_.UploadFile(reinterpret_cast<const uint8_t*>("d"), 1, folderId, fileId);
  const auto upload = To("/print/v1/upload/files");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(upload[0].Body(),
            skyquill::test::ExpectedUploadBody(R"(x\",\"parents\":[\"y)", "d"));
}

TEST_F(PrintInterfaceTest, TextThatIsNotUtf8IsRefusedBeforeAnyRequest) {
  const std::string fileId = Upload("data");
  PrintInfo printer = Printer();
  // The byte 0xFF never occurs in valid UTF-8, so the request body cannot be written as JSON.
  printer.sn = "SN\xff";
  std::string taskId = "keep";
  EXPECT_EQ(
      print_.ExecutePrintPrnFile(FlowConvertInfo(), printer, fileId, taskId),
      skyquill::kJsonReadError);
  EXPECT_EQ(taskId, "keep");
  // The refusal must come before sending; the upload above used other paths and does not count
  // here.
  EXPECT_TRUE(To("/print/v1/files/execute").empty());
  EXPECT_EQ(Records("json throw an error: ", 4), 1u);
}

TEST_F(PrintInterfaceTest, PathsJoinTheBaseUrlUnchanged) {
  print_.SetBaseUrl(cloud_->Origin(Service::kPrint) + "/");
  std::string folderId;
  print_.CreatePrintFileDir(folderId);
  // An empty task identifier is not refused: the request still goes out, with a target that ends
  // at "tasks/". The base URL's own slash is kept as well, hence the double slash at the start of
  // both targets.
  print_.CancelPrint("");
  std::vector<std::string> targets;
  for (const auto& request : cloud_->Requests(Service::kPrint)) {
    targets.push_back(request.target);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"//print/v1/files",
                                               "//print/v1/tasks/"}));
}

TEST_F(PrintInterfaceTest, EmptyTokenStillSendsTheAuthorizationLine) {
  print_.SetAccessToken("");
  EXPECT_EQ(print_.CancelPrint("T-1"), 0);
  const auto cancel = To("/print/v1/tasks/");
  ASSERT_EQ(cancel.size(), 1u);
  // The space after "Bearer" stays even though no token follows it.
  EXPECT_TRUE(HeaderLinesAre(
      cancel[0], {"Content-Type: application/json", "Authorization: Bearer "}));
}

}  // namespace
}  // namespace SkyquillSdk
