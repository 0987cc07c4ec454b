// SPDX-License-Identifier: Apache-2.0
// A print from the installed skyquill-print through the library and the
// local cloud ends as a completed job of a real CUPS queue; and the cloud
// program's --forward-ipp option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>

#include "build_paths.h"
#include "cups_server.h"
#include "host_process.h"
#include "installation.h"
#include "isolation.h"
#include "secret_scan.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

// Cuts out what stands between the label and the end of its line. The label is 11 characters, so
// in "      task ab12\n" the newline is at 15 and 15 - 0 - 11 = 4 characters are kept. Without a
// newline the count is huge and substr stops at the end of the text. Without the label the result
// is empty.
std::string TaskIdIn(const std::string& out) {
  const size_t task = out.find("      task ");
  if (task == std::string::npos) return {};
  return out.substr(task + 11, out.find('\n', task) - task - 11);
}

TEST(CupsPrintCli, PrintFromTheHostEndsAsACompletedJobOfTheQueue) {
  CupsServer cups;
  std::string why;
  CupsServer::Started started = cups.Start(&why);
  // Only a machine that cannot run cupsd skips the test. kFailed goes on to the assertion below
  // and fails it.
  if (started == CupsServer::Started::kUnavailable) {
    GTEST_SKIP() << "no print spooler to forward to: " << why;
  }
  ASSERT_EQ(started, CupsServer::Started::kYes) << why;
  // lpadmin talks to the running scheduler, so a queue can be added only after Start has returned
  // kYes.
  ASSERT_TRUE(cups.AddQueue("office", &why)) << why;

  TestCloud cloud;
  cloud.State().forwardIppUri = cups.PrinterUri("office");
  ASSERT_TRUE(cloud.Start());
  InstallationOptions options = DefaultInstallationOptions(cloud);
  options.hostProgram = BinDir() + "/skyquill-print";
  Installation installation(options);
  ASSERT_TRUE(installation.Build());

  std::string file = "\x1b%-12345X@PJL JOB\r\n";
  // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once (0, 7,
  // 14, ... 252, 3, ...), NUL, CR and LF among them. A step that stops at NUL or converts line
  // ends would change the output.
  for (int i = 0; i < 20000; ++i) file += static_cast<char>(i * 7 % 256);
  std::string path = installation.RunDir() + "/doc.prn";
  ASSERT_TRUE(WriteFileBytes(path, file));
  const TestDevice device = cloud.Device(0);
  HostResult r = installation.RunHost(
      {"--product", device.prodId, "--device", device.sn, path});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(ContainsNoSecret(r.out + r.err, cloud.Secrets(), "host output"));

  cloud::PrintTask task;
  // The host's exit code does not tell how the task ended, so the test waits up to 30 s for the
  // task named in the host's output.
  ASSERT_TRUE(cloud->WaitForTask(TaskIdIn(r.out), std::chrono::seconds(30),
                                 &task))
      << r.out;
  ASSERT_EQ(task.status, cloud::PrintTask::Status::kPrinted);
  nlohmann::json record =
      nlohmann::json::parse(ReadFileBytes(task.recordPath), nullptr, false);
  // Checked before the conversion below, which throws when the value is not a number.
  ASSERT_TRUE(record["ipp"]["jobId"].is_number_integer()) << record.dump(2);
  int jobId = record["ipp"]["jobId"];
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not twenty
  // thousand raw bytes.
  EXPECT_TRUE(cups.JobOutput(jobId) == file) << "the queue's output differs";
  // A plain map: an attribute the scheduler did not report reads as an empty string below and
  // fails its comparison.
  auto attributes = cups.JobAttributes(jobId);
  EXPECT_EQ(attributes["job-state"], "completed");
  // The job identifier the library made in StartSkyquill.
  EXPECT_EQ(attributes["job-name"], record["job"]["jobId"]);
  EXPECT_EQ(attributes["job-originating-user-name"], cloud.UserName());
  std::string completed;
  // lpstat lists a job as queue name, hyphen and job number, such as office-1.
  ASSERT_TRUE(cups.Command("lpstat", {"-W", "completed", "-o"}, &completed));
  EXPECT_NE(completed.find("office-" + std::to_string(jobId)),
            std::string::npos)
      << completed;
}

// skyquill-cloud run as a program in the background until the test ends.
class CloudProgram {
 public:
  // Takes args by value because it puts the program's path in front as argv[0]. The child's
  // standard output and error both go to outPath, which WaitReady reads.
  CloudProgram(std::vector<std::string> args, const std::string& outPath)
      : outPath_(outPath) {
    args.insert(args.begin(), BinDir() + "/skyquill-cloud");
    // Filled only after the insert above, which moves the strings. The pointers lead into args,
    // which lives until the constructor returns, past the fork.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    // If execv fails, _exit ends the child without running the test program's exit handlers or
    // destructors a second time.
    if (pid_ == 0) {
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~CloudProgram() {
    // Covers a failed fork and a child already reaped by WaitReady. kill with -1 would signal
    // every process the test may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // Until the program says "ready" or exits.
  bool WaitReady() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      // The output is looked at before the exit status, so a "ready" already written counts even
      // if the program has ended since. The newline makes sure the line is complete.
      if (ReadFileBytes(outPath_).find("ready\n") != std::string::npos) {
        return true;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The child is reaped and its number may be reused, so the destructor must not signal it.
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string outPath_;
  pid_t pid_ = -1;
};

TEST(CupsPrintCli, CloudProgramForwardsToThePrinterOfForwardIpp) {
  CupsServer cups;
  std::string why;
  CupsServer::Started started = cups.Start(&why);
  if (started == CupsServer::Started::kUnavailable) {
    GTEST_SKIP() << "no print spooler to forward to: " << why;
  }
  ASSERT_EQ(started, CupsServer::Started::kYes) << why;
  ASSERT_TRUE(cups.AddQueue("office", &why)) << why;

  TestCloud cloud;  // its PKI and state; the program serves them
  std::string state = cloud.Dir() + "/state.json";
  // The state file must exist before CloudProgram starts, as it is passed by --state. TestCloud
  // itself is never started here.
  ASSERT_TRUE(cloud::SaveCloudState(state, cloud.State(), &why)) << why;
  ASSERT_TRUE(TrustInSystemStore(cloud.Pki().caCert, &why)) << why;
  InstallationOptions options = DefaultInstallationOptions(cloud);
  options.hostProgram = BinDir() + "/skyquill-print";
  Installation installation(options);
  ASSERT_TRUE(installation.Build());
  CloudProgram program({"--state", state, "--pki", cloud.Dir() + "/pki",
                        "--forward-ipp", cups.PrinterUri("office"), "--quiet"},
                       cloud.Dir() + "/cloud.out");
  ASSERT_TRUE(program.WaitReady()) << ReadFileBytes(cloud.Dir() + "/cloud.out");

  std::string path = installation.RunDir() + "/doc.prn";
  // The explicit length of 20 keeps the final NUL after 19 characters of text; the constructor
  // without a length would stop before it.
  ASSERT_TRUE(WriteFileBytes(path, std::string("through the program\0", 20)));
  const TestDevice device = cloud.Device(1);
  HostResult r = installation.RunHost(
      {"--product", device.prodId, "--device", device.sn, path});
  // Done before the exit code is asserted, because a failing ASSERT returns from the test at once.
  RestoreSystemStore();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  std::string record =
      cloud.PrintOutputDir() + "/" + device.sn + "/" + TaskIdIn(r.out) + ".json";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  nlohmann::json written;
  while (std::chrono::steady_clock::now() < deadline) {
    // A missing or half-written file parses to a discarded value instead of throwing. That is not
    // an object, so the loop reads again, as it does while the status is "queued"; any other
    // status ends the wait.
    written = nlohmann::json::parse(ReadFileBytes(record), nullptr, false);
    if (written.is_object() && written.value("status", "") != "queued") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(written.value("status", ""), "printed") << written.dump(2);
  EXPECT_EQ(written["ipp"]["printerUri"], cups.PrinterUri("office"));
  EXPECT_EQ(cups.JobOutput(written["ipp"]["jobId"]),
            std::string("through the program\0", 20));
}

struct ForwardOption {
  const char* uri;
  const char* said;  // part of the usage error
};

class ForwardIppOptionTest : public ::testing::TestWithParam<ForwardOption> {};

INSTANTIATE_TEST_SUITE_P(
    Refused, ForwardIppOptionTest,
    ::testing::Values(
        ForwardOption{"http://127.0.0.1:631/printers/x", "ipp:// or ipps://"},
        ForwardOption{"ipp://127.0.0.1:631/", "a host and a printer path"},
        ForwardOption{"ipp://someone:pw@127.0.0.1/printers/x",
                      "user information"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the index is
      // used (Case0, Case1, Case2) and not the URI.
      return std::string("Case") + std::to_string(info.index);
    });

TEST_P(ForwardIppOptionTest, CloudRefusesAPrinterUriItCannotUse) {
  TestCloud cloud;  // for its PKI and state, not started
  std::string state = cloud.Dir() + "/state.json";
  std::string error;
  ASSERT_TRUE(cloud::SaveCloudState(state, cloud.State(), &error)) << error;
  HostResult r = RunProgram(
      BinDir() + "/skyquill-cloud",
      {"--state", state, "--pki", cloud.Dir() + "/pki", "--forward-ipp",
       GetParam().uri},
      {}, std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("--forward-ipp"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
  // The error must not repeat the password of the URI that has user information in it.
  EXPECT_EQ(r.err.find("pw@"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("ready"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace skyquill::test
