// SPDX-License-Identifier: Apache-2.0
// skyquill-print as a person runs it from an installation folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "build_paths.h"
#include "e2e_fixture.h"
#include "host_environment.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

// Every step has its line, once, at the start of a line, whatever failed.
void ExpectEveryStepLine(const std::string& out) {
  // The pattern starts with a newline, so even step 1 needs some output before its line. The
  // second search starts just past the first hit and must find nothing. When a step is missing, at
  // is npos and at + 1 wraps to 0, so that search covers the whole text again and only the first
  // check fails.
  for (int step = 1; step <= 5; ++step) {
    const std::string line = "\n[" + std::to_string(step) + "/5] ";
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << line << " in\n" << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << line << out;
  }
}

// Runs the command line tool in place of the fixture's usual host program. The parameterised
// fixtures below derive from this one and so get the same program and helpers.
class PrintCliTest : public E2eTest {
 protected:
  // Set in the constructor, so it is in place before any test body calls Start().
  PrintCliTest() { options_.hostProgram = BinDir() + "/skyquill-print"; }

  // Returns the rest of the line after the task label, or an empty string when the output has no
  // such line, as after a failed upload.
  std::string TaskIdIn(const std::string& out) {
    const size_t task = out.find("      task ");
    if (task == std::string::npos) return {};
    // The label is 11 characters: six spaces, "task" and one more space. For "      task T7\n" at
    // position 0 the newline is at 13, and 13 - 0 - 11 leaves the 2 characters of "T7".
    return out.substr(task + 11, out.find('\n', task) - task - 11);
  }

  // Adds up the requests recorded for uploading a file and for executing it, so zero means that
  // neither was asked for.
  size_t PrintRequests() {
    size_t count = 0;
    for (const char* path : {"/print/v1/files", "/print/v1/files/execute"}) {
      count += To(cloud::Service::kPrint, path).size();
    }
    return count;
  }
};

TEST_F(PrintCliTest, PrintsAndShowsTheJobTaskAndThroughput) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string file = SamplePrintFile(5000);
  // The = form of the options, as a person may type them.
  const HostResult r = Run({"--product=" + device.prodId,
                            "--device=" + device.sn, WriteInput("doc.prn", file)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Printing "), std::string::npos) << r.out;
  // Sizes are shown in units of 1000 bytes: the 5000 bytes of the sample read "5.0 kB".
  EXPECT_NE(r.out.find("(5.0 kB) on product " + device.prodId), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[2/5] Starting a print job (StartSkyquill) ... ok"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("      sent 5.0 kB in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("skipped (no --cancel)"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  const std::string taskId = TaskIdIn(r.out);
  cloud::PrintTask task;
  // The tool can end before the cloud has finished the task, so the test waits up to 30 s for it.
  // A task that never finishes stops the test here, before the status and path of an unfilled task
  // are read.
  ASSERT_TRUE(cloud_->WaitForTask(taskId, std::chrono::seconds(30), &task))
      << taskId;
  EXPECT_EQ(task.status, cloud::PrintTask::Status::kPrinted);
  EXPECT_EQ(ReadFileBytes(task.prnPath), file);
}

// The library counts any answer to a cancel as done; the tool says what the
// print cloud did. A cancel that fails after the print ends 1 and says the
// file was printed.
struct CancelCase {
  const char* name;
  // Decides which comes first. 600000 ms is ten minutes, far longer than the run, so the cancel
  // finds the task unprinted; with 0 the print is over before the cancel arrives.
  int printDelayMs;
  bool cancelFails;  // the print cloud drops the cancel's connection
  // Everything between the step's "... " and the newline that ends its outcome; it may itself span
  // two lines.
  const char* said;
  // What the cloud holds for the task after the run, whatever the tool said about it.
  cloud::PrintTask::Status status;
  int exitCode;
  const char* lastLine;
};

// GoogleTest finds this by overload and names the case in its messages; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class PrintCliCancelTest : public PrintCliTest,
                           public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PrintCliCancelTest, SaysWhatTheCancelDid) {
  const CancelCase& c = GetParam();
  cloud_.State().printDelayMs = c.printDelayMs;
  Start();
  if (c.cancelFails) {
    // Only the cancel endpoint gets the fault, so the start, the upload and the print itself still
    // go through.
    cloud_->InjectFault(cloud::Endpoint::kCancel, cloud::Fault::Close(10));
  }
  const TestDevice device = cloud_.Device(0);
  const HostResult r = Run({"--product", device.prodId, "--device", device.sn,
                            "--cancel", WriteInput("doc.prn", "%!PS\n")});
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  const std::string taskId = TaskIdIn(r.out);
  // The cancel must have reached the cloud for this very task, in the case with the dropped
  // connection too.
  EXPECT_FALSE(To(cloud::Service::kPrint, "/print/v1/tasks/" + taskId).empty());
  // The newline after the expected words matters: without it a plain "ok" would also match "ok,
  // but nothing was cancelled".
  EXPECT_NE(r.out.find(std::string("[4/5] Cancelling the task (CancelSkyquill) "
                                   "... ") +
                       c.said + "\n"),
            std::string::npos)
      << r.out;
  ExpectEveryStepLine(r.out);
  const std::string last = std::string(c.lastLine) + "\n";
  // The min keeps the start position from going below zero when the output is shorter than the
  // expected line. With 10 characters of output it becomes 10 - 10 = 0, and the whole output is
  // compared and shown instead of substr throwing.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last.size())),
            last)
      << r.out;
  if (c.cancelFails) {
    EXPECT_NE(r.err.find("skyquill-print: CancelSkyquill returned " +
                         std::to_string(kCancelTransportFailed)),
              std::string::npos)
        << r.err;
  } else {
    // A 409 answer belongs here as well: that the task had already printed is told on standard
    // output and is no error.
    EXPECT_EQ(r.err, "");
  }
  // Stops the test before the next line dereferences an empty optional.
  ASSERT_TRUE(cloud_->Task(taskId).has_value());
  EXPECT_EQ(cloud_->Task(taskId)->status, c.status);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintCliCancelTest,
    ::testing::Values(
        CancelCase{"BeforeItPrinted", 600000, false, "ok",
                   cloud::PrintTask::Status::kCancelled, 0,
                   "Done: the print task was started."},
        CancelCase{"AfterItPrinted", 0, false,
                   "ok, but nothing was cancelled\n      the print cloud "
                   "answered 409: the task had already printed",
                   cloud::PrintTask::Status::kPrinted, 0,
                   "Done: the print task was started."},
        CancelCase{"FailedAfterItPrinted", 0, true, "failed",
                   cloud::PrintTask::Status::kPrinted, 1,
                   "The file was printed, but the cancel failed."}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  bool slowSignIn;  // the account service answers after the 4 s wait
  // Null stands for the product of the cloud's first device, so that the product is valid and only
  // the sign-in can fail.
  const char* product;
  // Also the key for the expected name and meaning, which the test looks up in the library's own
  // table instead of repeating them here.
  int32_t code;
  // Only the beginning of the advice: the test adds no newline after it, so the tool's text may go
  // on.
  const char* hint;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PrintCliFailureTest : public PrintCliTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrintCliFailureTest, ExplainsTheCodeOnStandardErrorWithTheLogsErrors) {
  const FailureCase& c = GetParam();
  // 6000 ms is 2 s longer than the library waits, so the token comes too late. Like the other
  // options, it must be set before Start().
  if (c.slowSignIn) options_.lumoAccount["deliveryDelayMs"] = 6000;
  Start();
  const std::string product = c.product ? c.product : cloud_.Device(0).prodId;
  // The serial number need not exist: the upload is the step that would use it, and that step is
  // skipped once the start has failed.
  const HostResult r = Run(
      {"--product", product, "--device", "SN0", WriteInput("doc.prn", "x")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("(StartSkyquill) ... failed\n"), std::string::npos)
      << r.out;
  for (const char* skipped :
       {"[3/5] Uploading and printing the file (SkyquillDataUpload) ... "
        "skipped (no job)\n",
        "[4/5] Cancelling the task (CancelSkyquill) ... skipped (no job)\n",
        "[5/5] Ending the job (StopSkyquill) ... skipped (no job)\n"}) {
    EXPECT_NE(r.out.find(skipped), std::string::npos) << skipped << r.out;
  }
  ExpectEveryStepLine(r.out);
  EXPECT_NE(r.out.find("Nothing was printed."), std::string::npos);
  const ResultCodeText* text = FindResultCodeText(c.code);
  ASSERT_NE(text, nullptr);
  for (const std::string& expected :
       {"skyquill-print: StartSkyquill returned " + std::to_string(c.code) +
            " (" + text->name + ")\n",
        "  What it means: " + std::string(text->meaning) + "\n",
        "  What to try: " + std::string(c.hint),
        "  The library's log: " + installation_->LogFile() + "\n"}) {
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected << r.err;
  }
  // Every level-4 record of the log is shown (the start is the only call
  // that fails), one per indented line, and nothing else of the log.
  std::vector<std::string> shown;
  // A record line is a newline and four spaces, 5 characters, then the record up to the next
  // newline. The search resumes at at + 1, so the newline that ends one record can open the next.
  // The explanation lines above have an indent of two and do not match.
  for (size_t at = r.err.find("\n    "); at != std::string::npos;
       at = r.err.find("\n    ", at + 1)) {
    shown.push_back(r.err.substr(at + 5, r.err.find('\n', at + 1) - at - 5));
  }
  // Equal counts rule out both a dropped record and a line too many; the loop below then checks
  // that each one shown is of level 4.
  EXPECT_EQ(shown.size(), ErrorRecords("")) << r.err;
  for (const std::string& record : shown) {
    EXPECT_NE(record.find(" 4 "), std::string::npos) << record;
  }
  if (shown.empty()) {
    EXPECT_NE(r.err.find("The call wrote no error record there."),
              std::string::npos)
        << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintCliFailureTest,
    ::testing::Values(
        FailureCase{"UnknownProduct", false, "NO-SUCH", kPrinterNotFound,
                    "Check --product"},
        FailureCase{"SignInTimedOut", true, nullptr, kNoSmartHomeToken,
                    "Check the account service"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the account service nothing starts; every later step says it was
// skipped, and nothing reaches the cloud.
TEST_F(PrintCliTest, WithoutTheAccountServiceEveryLaterStepIsSkipped) {
  // With this library left out of the installation, InitLumoModule returns false and the run stops
  // at its first step.
  options_.omit.insert("libVIRorudovEvu.so");
  Start();
  const HostResult r = Run({"--product", cloud_.Device(0).prodId, "--device",
                            cloud_.Device(0).sn, WriteInput("doc.prn", "x")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("(InitLumoModule) ... failed\n[2/5] Starting a print "
                       "job (StartSkyquill) ... skipped (no account service)\n"),
            std::string::npos)
      << r.out;
  ExpectEveryStepLine(r.out);
  // Takes the last line with its newline. Starting at size - 2 steps over the final newline: in
  // "a\nb\n", of size 4, rfind starts at 2, finds the newline at 1, and substr(2) gives "b\n".
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
            "Nothing was printed.\n");
  EXPECT_NE(r.err.find("InitLumoModule returned false"), std::string::npos);
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(PrintCliTest, AWrongDeviceIsExplainedWithTheCloudsReason) {
  Start();
  const HostResult r =
      Run({"--product", cloud_.Device(0).prodId, "--device", "NOPE",
           WriteInput("doc.prn", "x")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("SkyquillDataUpload returned "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  The print cloud's last answer: "), std::string::npos)
      << r.err;
  // The backslashes are part of the expected text: the tool shows the cloud's answer as the JSON
  // it received, with its quotes still escaped.
  EXPECT_NE(r.err.find("printInfo.sn \\\"NOPE\\\" is no device"),
            std::string::npos)
      << r.err;
  // The steps after a failed upload are there, the cancel skipped.
  EXPECT_NE(r.out.find("(SkyquillDataUpload) ... failed\n[4/5] Cancelling the "
                       "task (CancelSkyquill) ... skipped (no task)\n[5/5] "
                       "Ending the job (StopSkyquill) ... ok\nNothing was "
                       "printed.\n"),
            std::string::npos)
      << r.out;
  ExpectEveryStepLine(r.out);
}

// What is no print file is refused before the library is loaded, with one
// line, and nothing reaches the cloud.
TEST_F(PrintCliTest, RefusesWhatIsNoPrintFile) {
  Start();
  const std::string fifo = installation_->RunDir() + "/pipe";
  // Opening a pipe that nobody writes to blocks, so a tool that opened the file before checking
  // its type would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {installation_->RunDir(), " is a folder; name a print file\n"},
      {"/dev/null", " is not a regular file"},
      {fifo, " is not a regular file"},
      {installation_->RunDir() + "/absent.prn", ": no such file\n"},
  };
  for (const auto& [path, said] : cases) {
    const HostResult r = Run({"--product", "P", "--device", "D", path});
    // Exit code 2 means that the arguments were refused; a library call that fails ends with 1.
    EXPECT_EQ(r.exitCode, 2) << path;
    EXPECT_EQ(r.out, "") << path;
    EXPECT_EQ(r.err.find("skyquill-print: "), 0u) << r.err;
    EXPECT_NE(r.err.find(path + said), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Checked after the loop, so it covers all four runs at once.
  EXPECT_EQ(PrintRequests(), 0u);
  EXPECT_TRUE(To(cloud::Service::kSmartHome, "/smart-life/v3/devices").empty());
}

// On a terminal (a pseudo-terminal through script(1)) a slow upload shows
// its size and the seconds so far on the step's line.
TEST_F(PrintCliTest, ShowsALongUploadRunningOnATerminal) {
  Start();
  // Three seconds keep the upload blocked long enough for the running line to reach "1 s".
  cloud_->InjectFault(cloud::Endpoint::kUpload,
                      cloud::Fault::Delay(std::chrono::milliseconds(3000)));
  const TestDevice device = cloud_.Device(0);
  const std::string input = WriteInput("doc.prn", SamplePrintFile(100000));
  // script hands this to a shell as one string, which splits it at spaces, so the paths in it must
  // hold none.
  const std::string command = installation_->ExePath() + " --product " +
                              device.prodId + " --device " + device.sn + " " +
                              input;
  // -q leaves out script's own messages, -c runs the command and -e passes on its exit code;
  // without -e the check below would see script's own result. The recording goes to /dev/null.
  const HostResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"},
                                  installation_->HostEnv(),
                                  std::chrono::seconds(60),
                                  installation_->RunDir());
  outputs_.push_back(r.out + r.err);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The carriage return goes back to the start of the line, so each update, and at last the
  // outcome, is written over the one before.
  const std::string step =
      "\r[3/5] Uploading and printing the file (SkyquillDataUpload) ... ";
  EXPECT_NE(r.out.find(step + "100.0 kB, 1 s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(step + "ok"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sent 100.0 kB in "), std::string::npos) << r.out;

  // Not on a terminal: no running line.
  cloud_->InjectFault(cloud::Endpoint::kUpload,
                      cloud::Fault::Delay(std::chrono::milliseconds(1500)));
  const HostResult piped =
      Run({"--product", device.prodId, "--device", device.sn, input});
  EXPECT_EQ(piped.exitCode, 0) << piped.out << piped.err;
  EXPECT_EQ(piped.out.find("100.0 kB, "), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
}

// On a terminal each step's text shows while its call blocks: the sign-in
// is held (the account service waits for a file the test writes) until the
// step's line is on the terminal.
TEST_F(PrintCliTest, ShowsTheStepOnATerminalWhileTheSignInIsHeld) {
  TempDir gate;
  // Only the name is chosen here. The file must not exist until the test writes it, since its
  // appearance lets the sign-in go on.
  const std::string release = gate / "release";
  options_.lumoAccount["deliverOnFile"] = {release};
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string input = WriteInput("doc.prn", "%!PS\n");
  std::vector<std::string> args = {installation_->ExePath(), "--product",
                                   device.prodId, "--device", device.sn, input};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : installation_->HostEnv()) {
    env.push_back(name + "=" + value);
  }
  // The pointers lead into args and env, so neither may change from here on. All of it is built
  // before the fork, because the child of a process with threads must not allocate memory before
  // it calls execve.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0) << std::strerror(errno);
  // The child has the new terminal as its standard input, output and error. If execve fails, _exit
  // ends it without running the test program's exit handlers, and 127 fails the exit check at the
  // end.
  if (child == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Reads what the terminal shows until `until` is in it, the program ends
  // or `limit` passes.
  std::string shown;
  // Adds to shown and searches all of it, so a second call goes on where the first ended and text
  // already read still counts.
  auto readUntil = [&](const std::string& until, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (shown.find(until) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{terminal, POLLIN, 0};
      // Waiting at most 100 ms at a time lets the loop look at the deadline even while the
      // terminal is silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the program has ended
      shown.append(buffer, static_cast<size_t>(n));
    }
  };
  const std::string step = "[2/5] Starting a print job (StartSkyquill) ... ";
  // Well inside the library's wait for the sign-in.
  readUntil(step, std::chrono::seconds(2));
  // The copy must be taken before the release file is written; afterwards the step's outcome may
  // be in shown too.
  const std::string whileHeld = shown;
  // An EXPECT, not an ASSERT: even if the write fails, the test must go on to collect the child
  // and close the terminal.
  EXPECT_TRUE(WriteFileBytes(release, "go"));
  readUntil("Done: the print task was started.", std::chrono::seconds(30));
  int status = 0;
  // The terminal stays open until the child has ended, as closing it earlier would send the
  // program a hangup signal.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(terminal);
  outputs_.push_back(shown);
  EXPECT_NE(whileHeld.find(step), std::string::npos) << whileHeld;
  // Held: nothing of the step's outcome yet.
  EXPECT_EQ(whileHeld.find(step + "ok"), std::string::npos) << whileHeld;
  EXPECT_NE(shown.find(step + "ok"), std::string::npos) << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
}

// The build's skyquill-print, outside the installation as an installed one
// on PATH is, prints through it: named by the option or the variable, the
// copy there runs with the environment the installation keeps.
TEST_F(PrintCliTest, PrintsThroughAnInstallationFromAnywhere) {
  Start();
  // The runs below are not given the installation's environment, so the copy there can get it only
  // from this file.
  ASSERT_TRUE(WriteFileBytes(
      installation_->Path(tools::kHostEnvironmentFile),
      tools::FormatHostEnvironment(installation_->HostEnv())));
  const TestDevice device = cloud_.Device(0);
  const std::string file = SamplePrintFile(3000);
  const std::string input = WriteInput("doc.prn", file);
  const std::string elsewhere = BinDir() + "/skyquill-print";
  // Each way is a pair of extra arguments and extra environment variables, with just one of the
  // two filled, so each has to work alone.
  const std::vector<std::pair<std::vector<std::string>,
                              std::map<std::string, std::string>>>
      ways = {
          {{"--installation", installation_->Dir()}, {}},
          {{}, {{"SKYQUILL_INSTALLATION", installation_->Dir()}}},
      };
  for (const auto& [extra, env] : ways) {
    std::vector<std::string> args = {"--product", device.prodId, "--device",
                                     device.sn};
    // Goes in before the file name, which stays the last argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(input);
    const HostResult r = RunProgram(elsewhere, args, env);
    outputs_.push_back(r.out + r.err);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string taskId = TaskIdIn(r.out);
    cloud::PrintTask task;
    ASSERT_TRUE(cloud_->WaitForTask(taskId, std::chrono::seconds(30), &task))
        << r.out;
    EXPECT_EQ(ReadFileBytes(task.prnPath), file);
  }
  // The library ran in the installation, with its environment: the log and
  // the route service's cache are the installation's.
  EXPECT_NE(installation_->ReadLog().find("Enter StartSkyquill."),
            std::string::npos);
  EXPECT_TRUE(FileExists(installation_->OrbisCacheDir() + "/calls.log"));

  TempDir empty;
  const HostResult none = RunProgram(
      elsewhere, {"--product", "P", "--device", "D", "--installation",
                  empty.Path(), input});
  EXPECT_EQ(none.exitCode, 1);
  // The whole of standard error is compared. The suggested command has to name the folder that was
  // asked for and, as --host, the program by the path it was run from.
  EXPECT_EQ(none.err, "skyquill-print: " + empty.Path() +
                          " holds no skyquill-print; lay it out with "
                          "skyquill-mkinstall " + empty.Path() + " --host " +
                          elsewhere + "\n");
}

}  // namespace
}  // namespace skyquill::test
