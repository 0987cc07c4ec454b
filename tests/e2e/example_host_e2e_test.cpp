// SPDX-License-Identifier: Apache-2.0
// The example host of examples/host, run from an installation folder as a
// host developer would run it: each call's line carries the header's text
// for its result.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "build_paths.h"
#include "e2e_fixture.h"
#include "skyquill/skyquill.h"

namespace skyquill::test {
namespace {

// Runs the example host program and judges it by its printed lines, its exit code and what reached
// the cloud. One test follows a whole print with a cancel, the other a start refused for an
// unknown product. Expected lines are built from the library's own result texts, so a reworded
// text needs no change here; a code passed in must have such a text, as the lookup's result is
// used directly.
std::string LineOf(const char* call, ResultCode code) {
  const ResultCodeText* text = FindResultCodeText(code);
  return std::string(call) + ": " + std::to_string(code) + " " + text->name +
         ": " + text->meaning + "\n";
}

class ExampleHostTest : public E2eTest {
 protected:
  // Set in the constructor because Start() hands options_ to the Installation; a later change
  // would come after that.
  ExampleHostTest() {
    options_.hostProgram = BinDir() + "/skyquill-example-host";
  }
};

TEST_F(ExampleHostTest, PrintsCancelsAndExplainsEveryResult) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string file = SamplePrintFile(3000);
  const HostResult r = Run({"--cancel", device.prodId, device.sn,
                            WriteInput("doc.prn", file)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* call : {"StartSkyquill", "SkyquillDataUpload",
                           "CancelSkyquill", "StopSkyquill"}) {
    EXPECT_NE(r.out.find(LineOf(call, kSuccess)), std::string::npos)
        << call << " in\n" << r.out;
  }
  // The calls in the order a host makes them.
  EXPECT_LT(r.out.find("InitLumoModule: true"), r.out.find("StartSkyquill:"));
  EXPECT_LT(r.out.find("CancelSkyquill:"), r.out.find("StopSkyquill:"));
  EXPECT_LT(r.out.find("StopSkyquill:"), r.out.find("UninitLumoModule: done"));
  const size_t at = r.out.find("\ntask ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The marker is six characters long, newline included, and the search from at + 1 steps over
  // that newline. With at = 100 and the next newline at 110, the ID is the 4 characters from 106.
  const std::string taskId =
      r.out.substr(at + 6, r.out.find('\n', at + 1) - at - 6);
  cloud::PrintTask task;
  ASSERT_TRUE(cloud_->WaitForTask(taskId, std::chrono::seconds(30), &task))
      << taskId;
  EXPECT_EQ(ReadFileBytes(task.prnPath), file);
}

TEST_F(ExampleHostTest, AnUnknownPrinterIsExplainedAndNothingIsUploaded) {
  Start();
  const HostResult r = Run({"NO-SUCH-PRODUCT", cloud_.Device(0).sn,
                            WriteInput("doc.prn", "bytes")});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(LineOf("StartSkyquill", kPrinterNotFound)),
            std::string::npos)
      << r.out;
  // The refused start must end the run before the upload call, yet the module is still shut down.
  EXPECT_EQ(r.out.find("SkyquillDataUpload:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("UninitLumoModule: done"), std::string::npos) << r.out;
  EXPECT_TRUE(To(cloud::Service::kPrint, "/print/v1/files").empty());
}

}  // namespace
}  // namespace skyquill::test
