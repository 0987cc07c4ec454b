// SPDX-License-Identifier: Apache-2.0
// The skyquill-cloud program: serves from a state file and PKI folder, says
// where it listens, keeps secrets off its output, stops cleanly on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_paths.h"
#include "cloud_fixture.h"
#include "host_process.h"
#include "raw_tls_client.h"
#include "secret_scan.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

std::string CloudProgram() { return BinDir() + "/skyquill-cloud"; }

// A program running in the background with its standard output read.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args) {
    std::vector<std::string> argText{CloudProgram()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads output until `text` appears or the time is up.
  bool WaitFor(const std::string& text, std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadOnce(static_cast<int>(left.count()))) {
        return false;
      }
    }
    return true;
  }

  // SIGTERM, then the exit status (-1 unless it exited by itself).
  int Terminate() {
    ::kill(pid_, SIGTERM);
    while (ReadOnce(30000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& Output() const { return output_; }

  // A "Vm..." figure of /proc/<pid>/status in KiB; -1 when unreadable.
  long StatusKiB(const std::string& field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) {
        return std::stol(line.substr(field.size() + 1));
      }
    }
    return -1;
  }

 private:
  bool ReadOnce(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

// PKI and state of a default TestCloud, served by the program instead; the
// fixture's requests go to the program, on the same addresses.
class ProgramTest : public CloudFixture {
 protected:
  void SetUp() override {  // the in-process cloud is never started
    stateFile_ = cloud_.Dir() + "/state.json";
    std::string error;
    ASSERT_TRUE(cloud::SaveCloudState(stateFile_, cloud_.State(), &error))
        << error;
  }
  std::string stateFile_;
};

TEST_F(ProgramTest, ServesUntilSigtermWithoutPrintingSecrets) {
  Background program({"--state", stateFile_, "--pki", cloud_.Pki().dir});
  ASSERT_TRUE(program.WaitFor("ready\n", std::chrono::seconds(30)))
      << program.Output();
  for (const char* line : {"oauth listening on https://127.0.0.11\n",
                           "smarthome listening on https://127.0.0.12\n",
                           "print listening on https://127.0.0.13\n"}) {
    EXPECT_NE(program.Output().find(line), std::string::npos) << line;
  }

  // A whole sign-in against the program, so it has seen every secret.
  const cloud::CloudClient& client = cloud_.PrintClient();
  CurlRequest authorize;
  authorize.method = "POST";
  authorize.caFile = cloud_.Pki().caCert;
  authorize.url = "https://127.0.0.11/oauth2/v3/authorize";
  authorize.userPassword = "alice:" + cloud_.UserPassword();
  authorize.headers = {"Content-Type: application/x-www-form-urlencoded"};
  authorize.body = "response_type=code&client_id=" + client.clientId +
                   "&scope=" + PercentEncoded(client.scope);
  CurlResult code = Perform(authorize);
  ASSERT_EQ(code.status, 302) << code.Shown();
  std::string location = code.Header("Location");
  std::string encodedCode = location.substr(location.find("code=") + 5);
  CurlRequest token;
  token.method = "POST";
  token.caFile = cloud_.Pki().caCert;
  token.url =
      "https://127.0.0.11/oauth2/v3/token?client_id=" + client.clientId +
      "&cversion=win_OvID_4.0.4.001";
  token.headers = {"Content-Type:application/x-www-form-urlencoded",
                   "Charset:UTF-8"};
  token.body = "grant_type=authorization_code&code=" + encodedCode +
               "&client_id=" + client.clientId +
               "&client_secret=" + client.secret +
               "&redirect_uri=" + PercentEncoded(client.redirectUri);
  CurlResult answer = Perform(token);
  ASSERT_EQ(answer.status, 200);
  std::string accessToken = nlohmann::json::parse(answer.body)["access_token"];

  ASSERT_TRUE(program.WaitFor("oauth POST /oauth2/v3/token 200\n",
                              std::chrono::seconds(10)))
      << program.Output();
  EXPECT_EQ(program.Terminate(), 0);
  EXPECT_NE(program.Output().find("stopped on signal 15"), std::string::npos);
  std::vector<std::string> secrets = cloud_.Secrets();
  secrets.push_back(accessToken);
  secrets.push_back(encodedCode);
  EXPECT_TRUE(ContainsNoSecret(program.Output(), secrets, "program output"));
}

TEST_F(ProgramTest, MemoryStaysFlatOverUploadsAndWithheldBodies) {
  constexpr long kMiB = 1024;  // in the KiB of /proc
  // In the sanitized build, freed blocks would otherwise sit in the
  // sanitizer's quarantine and look like memory the cloud holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan ? std::string(asan) + ":" : std::string();
  ::setenv("ASAN_OPTIONS", (options + "quarantine_size_mb=0").c_str(), 1);
  Background program(
      {"--state", stateFile_, "--pki", cloud_.Pki().dir, "--quiet"});
  ASSERT_TRUE(program.WaitFor("ready\n", std::chrono::seconds(30)))
      << program.Output();
  std::string token = ObtainToken(Print());
  ASSERT_FALSE(token.empty());
  std::string folder = CreateFolder(token);
  ASSERT_FALSE(folder.empty());
  const long before = program.StatusKiB("VmRSS");
  std::string file(8 << 20, '\0');
  for (size_t i = 0; i < file.size(); ++i) {
    file[i] = static_cast<char>(i * 7 >> 5);
  }
  const TestDevice device = cloud_.Device(0);
  auto print = [&] {
    std::string fileId = UploadFile(token, folder, file);
    std::string taskId = ExecuteTask(token, fileId, device);
    ASSERT_FALSE(taskId.empty());
    // Printed before the answer (no print delay); removed so the disk of
    // the test stays flat too.
    std::string prn =
        cloud_.PrintOutputDir() + "/" + device.sn + "/" + taskId + ".prn";
    ASSERT_EQ(std::filesystem::file_size(prn), file.size());
    std::filesystem::remove(prn);
  };
  long afterTen = 0;
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_FATAL_FAILURE(print());
    if (i == 9) afterTen = program.StatusKiB("VmRSS");
  }
  // Bounds far above what a spooled upload needs, far below one kept
  // upload per print (480 MiB) or one whole-body buffer per upload.
  long rss = program.StatusKiB("VmRSS");
  std::cout << "cloud VmRSS before the uploads: " << before
            << " KiB, after 10 of 8 MiB: " << afterTen
            << " KiB, after 60: " << rss
            << " KiB, peak: " << program.StatusKiB("VmHWM") << " KiB\n";
  EXPECT_GT(before, 0);
  EXPECT_LT(rss - afterTen, 16 * kMiB) << "after 10: " << afterTen;
  EXPECT_LT(program.StatusKiB("VmHWM") - before, 40 * kMiB);

  // Three clients announce 1 GiB each and send nothing: nothing is held.
  RawTlsClient withheld[3];
  for (RawTlsClient& client : withheld) {
    std::string error;
    ASSERT_TRUE(
        client.Connect(cloud::kPrintAddress, 443, cloud_.Pki().caCert, &error))
        << error;
    ASSERT_TRUE(client.Send(
        "POST /print/v1/upload/files?uploadType=multipart HTTP/1.1\r\n"
        "Host: 127.0.0.13\r\nContent-Length: 1073741824\r\n"
        "Expect: 100-continue\r\n\r\n"));
    // Sent once the head is read, just before the body would be.
    ASSERT_TRUE(client.ReadUntil("HTTP/1.1 100 Continue\r\n\r\n", 15000));
    ASSERT_TRUE(client.Send("--"));
  }
  ASSERT_NO_FATAL_FAILURE(print());
  std::cout << "cloud peak with three withheld 1 GiB bodies: "
            << program.StatusKiB("VmHWM") << " KiB\n";
  EXPECT_LT(program.StatusKiB("VmHWM") - before, 40 * kMiB);
  EXPECT_EQ(program.Terminate(), 0);
}

TEST_F(ProgramTest, RefusesToListenOffLoopback) {
  HostResult r = RunProgram(CloudProgram(),
                            {"--state", stateFile_, "--pki", cloud_.Pki().dir,
                             "--bind-print", "10.1.2.3"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("10.1.2.3 is not a loopback address"), std::string::npos)
      << r.err;
}

TEST_F(ProgramTest, ReportsABrokenStateFileByItsMember) {
  ASSERT_TRUE(WriteFileBytes(stateFile_, "{\"users\": [], \"clients\": [{}]}"));
  HostResult r = RunProgram(CloudProgram(),
                            {"--state", stateFile_, "--pki", cloud_.Pki().dir});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("clients[0]: member \"clientId\" must be a string"),
            std::string::npos)
      << r.err;
}

TEST(ProgramPkiTest, MakePkiWritesAFolderTheProgramAccepts) {
  TempDir dir;
  HostResult made = RunProgram(CloudProgram(), {"--make-pki", dir / "pki"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_TRUE(cloud::TestPkiComplete(cloud::TestPkiIn(dir / "pki")));
  HostResult missing = RunProgram(
      CloudProgram(), {"--state", dir / "none.json", "--pki", dir / "pki"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot read state file"), std::string::npos);
  // With the reason.
  EXPECT_NE(missing.err.find(": No such file or directory\n"), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace skyquill::test
