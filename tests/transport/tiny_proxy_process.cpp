// SPDX-License-Identifier: Apache-2.0
// Runs tinyproxy in the foreground as a child of the test process, so it
// lives in the test's own network namespace.
#include "tiny_proxy_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace skyquill::test {
namespace {

// Binds with the port left at 0, so the kernel picks an unused one, and getsockname reads the
// number back. The socket is closed again because tinyproxy has to bind that port itself. Returns
// 0 when any step fails.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A completed connect shows that something is listening on the port. The probe sends no request,
// so it adds nothing for ConnectsTo to count.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok =
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

TinyProxyProcess::TinyProxyProcess(std::string dir) : dir_(std::move(dir)) {}

TinyProxyProcess::~TinyProxyProcess() {
  // Positive only while there is a child to end. The blocking waitpid reaps it, so no zombie is
  // left behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool TinyProxyProcess::Start(std::string* error) {
  port_ = FreeLoopbackPort();
  if (port_ == 0) {
    *error = "no free loopback port";
    return false;
  }
  std::ostringstream config;
  config << "Port " << port_ << "\n"
         << "Listen 127.0.0.1\n"
         << "Allow 127.0.0.1\n"
         << "ConnectPort 443\n"
         << "MaxClients 20\n"
         << "LogLevel Connect\n"
         << "LogFile \"" << dir_ << "/tinyproxy.log\"\n";
  const std::string configPath = dir_ + "/tinyproxy.conf";
  if (!WriteFileBytes(configPath, config.str())) {
    *error = "cannot write " + configPath;
    return false;
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    *error = "fork failed";
    return false;
  }
  // In the child, execlp returns only on failure. _exit then skips the exit handlers and stdio
  // buffers copied from the test process. With -d tinyproxy stays in the foreground, so pid_
  // remains the proxy's own process.
  if (pid_ == 0) {
    ::execlp("tinyproxy", "tinyproxy", "-d", "-c", configPath.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // 200 tries with 50 ms between them give the proxy about 10 seconds.
  for (int i = 0; i < 200; ++i) {
    if (Accepts(port_)) return true;
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs. Once it has been reaped here,
    // pid_ must be reset, or the destructor would signal a process id that is no longer ours.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "tinyproxy exited: " + ReadFileBytes(dir_ + "/tinyproxy.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "tinyproxy did not start listening";
  // pid_ stays set, so the destructor still stops the silent child.
  return false;
}

std::string TinyProxyProcess::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

int TinyProxyProcess::ConnectsTo(const std::string& hostPort) const {
  std::istringstream log(ReadFileBytes(dir_ + "/tinyproxy.log"));
  // The trailing space ends the port: a search for port 44 does not match a line for port 443.
  const std::string needle = "CONNECT " + hostPort + " ";
  int count = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

bool TinyProxyProcess::WaitForConnects(
    const std::string& hostPort, int count,
    std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The log is read before the clock, so even a zero timeout gets one look.
  while (ConnectsTo(hostPort) < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace skyquill::test
