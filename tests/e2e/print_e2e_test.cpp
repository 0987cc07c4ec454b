// SPDX-License-Identifier: Apache-2.0
// Whole prints through the test host against the local cloud: the file
// lands byte for byte, the wire bytes are exact, cancel and token renewal.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "e2e_fixture.h"
#include "expected_wire.h"
#include "header_lines.h"
#include "skyquill/skyquill.h"

namespace skyquill::test {
namespace {

using cloud::PrintTask;
using cloud::Service;

// Drives whole prints through the test host and compares three views of each: the result lines the
// host printed, the requests the cloud recorded and the task the cloud stored. The tests cover the
// exact bytes of an upload, cancelling, an empty file, token renewal, parallel uploads and the
// lifetime of sign-in and jobs. The host takes its calls as one command list, in which $job and
// $task stand for the IDs returned by earlier commands. This constant bounds the wait for a task
// to be finished by the cloud.
constexpr auto kPrintWait = std::chrono::seconds(30);

TEST_F(E2eTest, FullPrintLandsTheFileWithItsParameters) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string file = SamplePrintFile(300000);
  const std::string path = WriteInput("document.prn", file);
  // The two numbers are a plain negative value and the smallest 32-bit integer; both must come
  // through the request and the stored record with their sign and digits unchanged.
  const HostResult r = Run({"init", "start", "Office", device.prodId, "upload",
                            path, device.prodId, device.sn, "$job", "-7",
                            "-2147483648", "stop", "$job", "uninit"});
  ASSERT_EQ(r.Line("start")["rc"], 0) << r.out;
  ASSERT_EQ(r.Line("upload")["rc"], 0) << r.out;
  EXPECT_EQ(r.Line("stop")["rc"], 0);
  const std::string jobId = r.Line("start")["jobId"];
  const std::string taskId = r.Line("upload")["taskId"];
  ASSERT_FALSE(taskId.empty());

  PrintTask task;
  // The upload returns before the print is done, so the task's files are read after this wait.
  ASSERT_TRUE(cloud_->WaitForTask(taskId, kPrintWait, &task));
  EXPECT_EQ(task.status, PrintTask::Status::kPrinted);
  EXPECT_EQ(task.sn, device.sn);
  const std::string printed = ReadFileBytes(task.prnPath);
  EXPECT_EQ(printed.size(), file.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not dump 300000 bytes of binary into the
  // test output.
  EXPECT_TRUE(printed == file) << "printed file differs from the input";

  // The keys carry no quotes, so this is not valid JSON and is compared as text; the order of the
  // fields counts too.
  const std::string jobText =
      "{binding_type:0,copies:1,duplex_type:0,paperSize:0,paperType:0,"
      "scaling:0,jobId:\"" +
      jobId + "\",jobReq:-7,jobStatus:-2147483648}";
  // With exceptions off, unreadable text gives a discarded value, which is not an object, so the
  // assertion below reports it instead of the parser throwing.
  const auto record =
      nlohmann::json::parse(ReadFileBytes(task.recordPath), nullptr, false);
  ASSERT_TRUE(record.is_object()) << task.recordPath;
  EXPECT_EQ(record.value("/printInfo/data"_json_pointer, ""), jobText);
  EXPECT_EQ(record.value("/printInfo/prodId"_json_pointer, ""), device.prodId);
  EXPECT_EQ(record.value("/convertInfo/imageDpi"_json_pointer, 0), 600);
  EXPECT_EQ(record.value("/convertInfo/colorMode"_json_pointer, ""), "gray");

  // The wire bytes, compared whole.
  const auto uploads = To(Service::kPrint, "/print/v1/upload/files");
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& uploadBody = uploads[0].Body();
  // The folder the cloud handed out, as its print record names it.
  const std::string folderId = record.value("folderId", "");
  ASSERT_FALSE(folderId.empty());
  EXPECT_TRUE(uploadBody == ExpectedUploadBody(folderId, file))
      << "upload body differs from the expected multipart layout";
  // 535 is the length of the fixed multipart text around the two variable parts. A folder ID of 10
  // characters would give 535 + 10 + 300000 = 300545 bytes.
  EXPECT_EQ(uploadBody.size(), 535 + folderId.size() + file.size());

  const auto executes = To(Service::kPrint, "/print/v1/files/execute");
  ASSERT_EQ(executes.size(), 1u);
  // The minimum is written as a subtraction because 2147483648 does not fit in an int, so the
  // negated literal would have a wider type.
  EXPECT_EQ(executes[0].Body(),
            ExpectedExecuteBody(task.fileId, jobId, -7, -2147483647 - 1,
                                device.prodId, device.sn));

  // The header lines of the three print requests, with the one print token
  // the cloud issued.
  std::string printToken;
  // The cloud also issues a token for the device list, so the print token is picked out by its
  // scope.
  for (const cloud::IssuedToken& issued : cloud_->IssuedTokens()) {
    if (issued.scope == cloud_.PrintClient().scope) printToken = issued.token;
  }
  ASSERT_FALSE(printToken.empty());
  const std::string auth = "Authorization: Bearer " + printToken;
  const auto folders = To(Service::kPrint, "/print/v1/files");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(
      HeaderLinesAre(folders[0], {"Content-Type: application/json", auth}));
  EXPECT_TRUE(
      HeaderLinesAre(uploads[0], {auth,
                                  "Content-Type: multipart/related;"
                                  "boundary=OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO",
                                  "Accept: application/json"}));
  EXPECT_TRUE(HeaderLinesAre(
      executes[0], {auth, "x-ov-print-device-id: " + device.sn,
                    "Content-Type: application/x-www-form-urlencoded"}));
}

TEST_F(E2eTest, CancelReachesTheTaskBeforeItPrints) {
  // Never due while the test runs, so the cancel cannot race the print.
  cloud_.State().printDelayMs = 600000;
  Start();
  const TestDevice device = cloud_.Device(1);
  const std::string path = WriteInput("doc.prn", SamplePrintFile(1000));
  // The cancel runs in the same process as the upload, directly after it, using the task ID that
  // the upload returned.
  const HostResult r =
      Run({"init", "start", "Lab", device.prodId, "upload", path, device.prodId,
           device.sn, "$job", "0", "0", "cancel", "$task"});
  ASSERT_EQ(r.Line("upload")["rc"], 0) << r.out;
  EXPECT_EQ(r.Line("cancel")["rc"], 0);
  const std::string taskId = r.Line("upload")["taskId"];
  // The path ends before the task ID, so this collects cancels of every task, and the size check
  // would reveal one sent for another.
  const auto cancels = To(Service::kPrint, "/print/v1/tasks/");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].target, "/print/v1/tasks/" + taskId);
  EXPECT_TRUE(cancels[0].Body().empty());
  PrintTask task;
  ASSERT_TRUE(cloud_->WaitForTask(taskId, kPrintWait, &task));
  // The print is due after 600 seconds and the wait is 30, so it is the cancel that settles the
  // task here.
  EXPECT_EQ(task.status, PrintTask::Status::kCancelled);
  EXPECT_FALSE(FileExists(task.prnPath));
}

TEST_F(E2eTest, EmptyFileIsUploadedWithAnEmptyPart) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string path = WriteInput("empty.prn", "");
  const HostResult r = Run({"init", "start", "Office", device.prodId, "upload",
                            path, device.prodId, device.sn, "$job", "0", "0"});
  ASSERT_EQ(r.Line("upload")["rc"], 0) << r.out;
  PrintTask task;
  ASSERT_TRUE(
      cloud_->WaitForTask(r.Line("upload")["taskId"], kPrintWait, &task));
  // Existence is checked on its own so that a missing file cannot pass for an empty one.
  EXPECT_TRUE(FileExists(task.prnPath));
  EXPECT_TRUE(ReadFileBytes(task.prnPath).empty());
  const auto record =
      nlohmann::json::parse(ReadFileBytes(task.recordPath), nullptr, false);
  ASSERT_TRUE(record.is_object()) << task.recordPath;
  const auto uploads = To(Service::kPrint, "/print/v1/upload/files");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].Body(),
            ExpectedUploadBody(record.value("folderId", ""), ""));
}

TEST_F(E2eTest, PrintTokenIsRenewedOnlyAfter3420Seconds) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string path = WriteInput("doc.prn", "x");
  const std::vector<std::string> upload = {
      "upload", path, device.prodId, device.sn, "$job", "0", "0"};
  // The clock is set before the start so that the tokens are obtained at known times rather than
  // at the machine's own time.
  std::vector<std::string> args = {"init",  "clock",  "100000",
                                   "start", "Office", device.prodId};
  // Steps over the limit by one second. The first upload fetches the token at 100000; at 103420 it
  // is 3420 seconds old and still used; at 103421 it is 3421 seconds old and replaced. Hence three
  // uploads and two print token requests.
  for (const char* now : {"100000", "103420", "103421"}) {
    args.insert(args.end(), {"clock", now});
    args.insert(args.end(), upload.begin(), upload.end());
  }
  const HostResult r = Run(args);
  size_t uploads = 0;
  for (const auto& line : r.Lines()) {
    if (line.value("cmd", "") == "upload") {
      EXPECT_EQ(line["rc"], 0) << r.out;
      ++uploads;
    }
  }
  EXPECT_EQ(uploads, 3u);
  EXPECT_EQ(PrintTokenRequests(), 2u);

  // The renewal comes before the third upload's first print request.
  size_t folders = 0;
  size_t printTokensBeforeThirdFolder = 0;
  // Walks the requests in their recorded order and stops at the third folder request. The count in
  // the condition rises only when service and path have matched, since && evaluates from left to
  // right. Two token requests by then mean that the renewal was not left until after the third
  // upload had begun.
  for (const auto& request : cloud_->Requests()) {
    if (request.service == Service::kPrint &&
        request.Path() == "/print/v1/files" && ++folders == 3) {
      break;
    }
    if (request.service == Service::kOAuth &&
        request.Path() == "/oauth2/v3/token" &&
        request.Query().find(std::string("client_id=") +
                             cloud_.PrintClient().clientId) !=
            std::string::npos) {
      ++printTokensBeforeThirdFolder;
    }
  }
  EXPECT_EQ(folders, 3u);
  EXPECT_EQ(printTokensBeforeThirdFolder, 2u);
}

TEST_F(E2eTest, ParallelUploadsShareOneSignIn) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string path = WriteInput("doc.prn", SamplePrintFile(20000));
  // The command's 8 is the number of uploads and its 4 the number of starts, as the lengths of the
  // result arrays below show.
  const HostResult r =
      Run({"init", "start", "Office", device.prodId, "parallel-uploads", "8",
           path, device.prodId, device.sn, "4"});
  const nlohmann::json line = r.Line("parallel-uploads");
  ASSERT_TRUE(line.contains("uploadRc")) << r.out;
  EXPECT_EQ(line["uploadRc"], nlohmann::json(std::vector<int>(8, 0)));
  EXPECT_EQ(line["cancelRc"], nlohmann::json(std::vector<int>(8, 0)));
  EXPECT_EQ(line["startRc"], nlohmann::json(std::vector<int>(4, 0)));
  std::set<std::string> tasks;
  // The set drops duplicates, so 8 entries mean that no two uploads were given the same task.
  for (const auto& id : line["taskIds"]) tasks.insert(id.get<std::string>());
  EXPECT_EQ(tasks.size(), 8u);
  // Uploads that found no token at the same moment must wait for one sign-in; if each made its
  // own, this would be up to 8.
  EXPECT_EQ(PrintTokenRequests(), 1u);
  EXPECT_EQ(To(Service::kPrint, "/print/v1/tasks/").size(), 8u);
}

// Uninit must drop what init had bound. The start is then refused before the device list is
// requested, not after a failed request.
TEST_F(E2eTest, StartAfterUninitIsUnboundAgain) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const HostResult r =
      Run({"init", "uninit", "start", "Office", device.prodId});
  EXPECT_EQ(r.Line("start")["rc"], kAccountNotBound) << r.out;
  EXPECT_TRUE(To(Service::kSmartHome, "/smart-life/v3/devices").empty());
}

TEST_F(E2eTest, TwoStartsGiveTwoJobs) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const HostResult r = Run({"init", "start", "Office", device.prodId, "start",
                            "Office", device.prodId});
  // Both results carry the same command name, so the lines are walked to collect each job ID.
  const auto lines = r.Lines();
  std::vector<std::string> jobs;
  for (const auto& line : lines) {
    if (line.value("cmd", "") == "start") {
      EXPECT_EQ(line["rc"], 0);
      jobs.push_back(line.value("jobId", ""));
    }
  }
  ASSERT_EQ(jobs.size(), 2u);
  // Checked separately because one empty and one filled ID would also differ.
  EXPECT_FALSE(jobs[0].empty());
  EXPECT_NE(jobs[0], jobs[1]);
}

}  // namespace
}  // namespace skyquill::test
