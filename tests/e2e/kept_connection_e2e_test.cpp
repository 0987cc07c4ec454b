// Two prints in one host process with the services closing their idle
// connections in between: the local cloud's own idle closes, and Debian's
// nginx in front of it (TLS ended and made anew, the bytes unchanged) with
// its idle time-out. Both prints succeed, each print request arriving once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"

namespace skyquill::test {
namespace {

using cloud::CloseStyle;
using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// Checks that a host process survives services closing its kept connections between two prints.
// One command list holds both prints, so connections from the first are there to be reused by the
// second. The local cloud closes them through injected faults, or nginx does so through its idle
// time-out. Either way the same check follows: both prints succeed and each request reaches the
// cloud exactly once per print, with no error logged.
constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kStreamModule[] = "/usr/lib/nginx/modules/ngx_stream_module.so";

// The host's commands for two prints of `path` to `device`, `pauseMs`
// apart (none when 0).
std::vector<std::string> TwoPrints(const std::string& path,
                                   const TestDevice& device, int pauseMs) {
  // A single init and uninit enclose both prints; a second init would no longer test one
  // continuous session. $job stands for the job ID that the preceding start returned.
  std::vector<std::string> args = {"init"};
  for (int i = 0; i < 2; ++i) {
    // The pause belongs between the prints, so it is added ahead of the second one.
    if (i == 1 && pauseMs > 0) {
      args.insert(args.end(), {"sleep", std::to_string(pauseMs)});
    }
    args.insert(args.end(),
                {"start", "Office", device.prodId, "upload", path,
                 device.prodId, device.sn, "$job", "0", "0", "stop", "$job"});
  }
  args.push_back("uninit");
  return args;
}

// Every result line of `cmd`'s runs.
std::vector<int> Codes(const HostResult& r, const std::string& cmd) {
  std::vector<int> codes;
  for (const auto& line : r.Lines()) {
    // A line without rc counts as -1, which cannot pass for a success.
    if (line.value("cmd", "") == cmd) codes.push_back(line.value("rc", -1));
  }
  return codes;
}

class KeptConnectionE2eTest : public E2eTest {
 protected:
  // The counts are exact on purpose. Two prints need two of each request, so a request sent again
  // after a closed connection and received twice would give 3, and one that never arrived would
  // give 1.
  void ExpectTwoPrintsEachRequestOnce(const HostResult& r) {
    EXPECT_EQ(Codes(r, "start"), (std::vector<int>{0, 0})) << r.out;
    EXPECT_EQ(Codes(r, "upload"), (std::vector<int>{0, 0})) << r.out;
    EXPECT_EQ(To(Service::kSmartHome, "/smart-life/v3/devices").size(), 2u);
    EXPECT_EQ(To(Service::kPrint, "/print/v1/files").size(), 2u);
    EXPECT_EQ(To(Service::kPrint, "/print/v1/upload/files").size(), 2u);
    EXPECT_EQ(To(Service::kPrint, "/print/v1/files/execute").size(), 2u);
    // Every text starts with the empty prefix, so this counts all level 4 records.
    EXPECT_EQ(ErrorRecords(""), 0u);
  }
};

// The pause must outlast the idle time for the close to fall between the prints, as 1500 ms does
// against 200 ms. With both at 0 the connection is closed after an answer and the second print
// follows without waiting.
struct IdleCase {
  const char* name;
  std::chrono::milliseconds idle;
  int pauseMs;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of the
// struct's raw bytes.
void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class LocalIdleCloseTest : public KeptConnectionE2eTest,
                           public ::testing::WithParamInterface<IdleCase> {};

TEST_P(LocalIdleCloseTest, BothPrintsSucceed) {
  const IdleCase& c = GetParam();
  Start();
  // Covers the sign-in, the device list and the three steps of an upload, so every connection the
  // prints use is subject to the idle close.
  for (Endpoint e : {Endpoint::kToken, Endpoint::kDevices, Endpoint::kFolder,
                     Endpoint::kUpload, Endpoint::kExecute}) {
    cloud_->InjectFault(e,
                        Fault::CloseWhenIdle(c.idle, CloseStyle::kCloseNotify,
                                             100));
  }
  const std::string path = WriteInput("doc.prn", SamplePrintFile(20000));
  const HostResult r = Run(TwoPrints(path, cloud_.Device(0), c.pauseMs));
  ExpectTwoPrintsEachRequestOnce(r);
  // The sign-in's, the device list's and the print service's connections
  // at the least were closed under the second print.
  EXPECT_GE(cloud_->IdleCloses(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Closes, LocalIdleCloseTest,
    ::testing::Values(
        IdleCase{"IdleFor200msPrints1500msApart",
                 std::chrono::milliseconds(200), 1500},
        IdleCase{"AfterEveryAnswer", std::chrono::milliseconds(0), 0}),
    [](const ::testing::TestParamInfo<IdleCase>& info) {
      return std::string(info.param.name);
    });

// A bare TCP connect, closed at once without a TLS handshake: it tells that something listens
// there, not that the service behind it answers.
bool Accepts(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  const bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return ok;
}

// Debian's nginx as a TLS front of the three services, on their addresses
// and port 443, with the cloud behind it on ports of its own.
class NginxFront {
 public:
  explicit NginxFront(std::string dir) : dir_(std::move(dir)) {}
  // Waiting after the signal reaps the child and ensures that it has released port 443 before the
  // test goes on. The check on pid_ matters because kill with -1 would signal every process this
  // user may signal.
  ~NginxFront() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  // A copy would hold the same pid, and both destructors would signal and wait for it.
  NginxFront(const NginxFront&) = delete;
  NginxFront& operator=(const NginxFront&) = delete;

  ::testing::AssertionResult Start(cloud::LocalCloud& cloud,
                                   const cloud::TestPki& pki,
                                   const std::string& idleTimeout) {
    // Holds references into the caller's pki, which is enough because the table does not outlive
    // this call.
    struct Front {
      Service service;
      const std::string& cert;
      const std::string& key;
    };
    const Front fronts[] = {{Service::kOAuth, pki.oauthCert, pki.oauthKey},
                            {Service::kSmartHome, pki.smartHomeCert,
                             pki.smartHomeKey},
                            {Service::kPrint, pki.printCert, pki.printKey}};
    std::ostringstream conf;
    // With the daemon and master process off, nginx serves from the forked process itself, so pid_
    // is the process to signal and wait for. The log goes to the file that ErrorLog() reads.
    conf << "daemon off;\nmaster_process off;\n"
         << "pid " << dir_ << "/nginx.pid;\n"
         << "error_log " << dir_ << "/error.log info;\n"
         << "load_module " << kStreamModule << ";\n"
         << "events { worker_connections 256; }\n"
         << "stream {\n"
         << "  proxy_timeout " << idleTimeout << ";\n"
         << "  proxy_ssl on;\n  proxy_ssl_verify off;\n"
         << "  ssl_protocols TLSv1.2 TLSv1.3;\n";
    for (const Front& f : fronts) {
      // Front and cloud share the address and differ by port, so the cloud must not be on 443
      // itself.
      conf << "  server {\n"
           << "    listen " << cloud.Address(f.service) << ":443 ssl;\n"
           << "    ssl_certificate " << f.cert << ";\n"
           << "    ssl_certificate_key " << f.key << ";\n"
           << "    proxy_pass " << cloud.Address(f.service) << ":"
           << cloud.Port(f.service) << ";\n  }\n";
    }
    conf << "}\n";
    const std::string confPath = dir_ + "/nginx.conf";
    if (!WriteFileBytes(confPath, conf.str())) {
      return ::testing::AssertionFailure() << "cannot write " << confPath;
    }
    const std::string errorLog = dir_ + "/error.log";
    pid_ = ::fork();
    if (pid_ < 0) return ::testing::AssertionFailure() << "fork failed";
    // The child leaves through _exit when exec fails, so it neither runs the test program's exit
    // handlers nor flushes output buffers copied from the parent.
    if (pid_ == 0) {
      ::execl(kNginx, "nginx", "-p", dir_.c_str(), "-e", errorLog.c_str(),
              "-c", confPath.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Polls up to 200 times with 25 ms between rounds, about 5 seconds, until all three addresses
    // accept in the same round.
    for (int i = 0; i < 200; ++i) {
      bool all = true;
      for (const Front& f : fronts) {
        all = all && Accepts(cloud.Address(f.service), 443);
      }
      if (all) return ::testing::AssertionSuccess();
      int status = 0;
      // WNOHANG returns 0 while nginx still runs. Once it has exited this call reaps it, and pid_
      // is reset so that the destructor does not signal a pid the system may have given to another
      // process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return ::testing::AssertionFailure()
               << "nginx exited: " << ErrorLog();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return ::testing::AssertionFailure() << "nginx did not start listening";
  }

  std::string ErrorLog() const { return ReadFileBytes(dir_ + "/error.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// nginx's own behaviour at its idle time-out: it ends the client's TLS
// session with close_notify and closes. The installation still names the
// services at port 443, now nginx's.
TEST_F(KeptConnectionE2eTest, BehindNginxWithAOneSecondIdleTimeOut) {
  if (::access(kNginx, X_OK) != 0 || ::access(kStreamModule, R_OK) != 0) {
    GTEST_SKIP() << "needs Debian's nginx and its stream module ("
                 << kNginx << ", " << kStreamModule
                 << "; scripts/install-deps installs nginx and "
                    "libnginx-mod-stream)";
  }
  for (cloud::ServiceOptions* s : {&cloud_.Options().oauth,
                                   &cloud_.Options().smartHome,
                                   &cloud_.Options().print}) {
    // Port 0 lets the system pick a free port, which leaves 443 to nginx. It has to be set before
    // Start(); the port in use is read from the cloud when the configuration is written.
    s->port = 0;
  }
  Start();
  NginxFront nginx(cloud_.Dir() + "/nginx");
  // The folder must exist before nginx.Start() writes its configuration there.
  ASSERT_TRUE(MakeDirs(cloud_.Dir() + "/nginx"));
  ASSERT_TRUE(nginx.Start(cloud_.Cloud(), cloud_.Pki(), "1s"));
  const std::string path = WriteInput("doc.prn", SamplePrintFile(20000));
  // The 2000 ms pause exceeds the 1 s time-out, so the first print's connections are closed before
  // the second begins.
  const HostResult r = Run(TwoPrints(path, cloud_.Device(0), 2000));
  ExpectTwoPrintsEachRequestOnce(r);
  const std::string log = nginx.ErrorLog();
  // The first search proves that a time-out did occur. The second shows that the host sent no
  // further data on a session nginx had already ended.
  EXPECT_NE(log.find("timed out"), std::string::npos) << log;
  EXPECT_EQ(log.find("application data after close notify"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace skyquill::test
