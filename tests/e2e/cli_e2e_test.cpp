// skyquill-print as a person runs it from an installation folder.
#include <gtest/gtest.h>

#include <string>

#include "build_paths.h"
#include "e2e_fixture.h"

namespace skyquill::test {
namespace {

class PrintCliTest : public E2eTest {
 protected:
  PrintCliTest() { options_.hostProgram = BinDir() + "/skyquill-print"; }
};

TEST_F(PrintCliTest, PrintsAndShowsTheJobAndTask) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string file = SamplePrintFile(5000);
  const HostResult r = Run({"--product", device.prodId, "--device", device.sn,
                            "--cancel", WriteInput("doc.prn", file)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[2/5] Starting a print job (StartSkyquill) ... ok"),
            std::string::npos)
      << r.out;
  const size_t task = r.out.find("      task ");
  ASSERT_NE(task, std::string::npos) << r.out;
  const std::string taskId =
      r.out.substr(task + 11, r.out.find('\n', task) - task - 11);
  EXPECT_TRUE(cloud_->Task(taskId).has_value()) << taskId;
  EXPECT_EQ(To(cloud::Service::kPrint, "/print/v1/tasks/" + taskId).size(), 1u);
}

TEST_F(PrintCliTest, FailureNamesTheCodeAndWhatToTry) {
  Start();
  const HostResult r = Run(
      {"--product", "NO-SUCH", "--device", "SN0", WriteInput("doc.prn", "x")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("StartSkyquill returned 1010: No device with this "
                       "product identifier"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Nothing was printed."), std::string::npos);
}

TEST_F(PrintCliTest, RefusesAMissingFile) {
  Start();
  const HostResult r = Run({"--product", "P", "--device", "D",
                            installation_->RunDir() + "/absent.prn"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace skyquill::test
