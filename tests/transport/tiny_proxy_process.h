// SPDX-License-Identifier: Apache-2.0
// Debian's tinyproxy as a real HTTP proxy on loopback for one test: started
// with a config of its own, stopped with the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace skyquill::test {

class TinyProxyProcess {
 public:
  // `dir` receives the config and the proxy's log.
  explicit TinyProxyProcess(std::string dir);
  ~TinyProxyProcess();
  TinyProxyProcess(const TinyProxyProcess&) = delete;
  TinyProxyProcess& operator=(const TinyProxyProcess&) = delete;

  // Starts it on a free port of 127.0.0.1 and waits until it accepts.
  bool Start(std::string* error);
  int Port() const { return port_; }
  std::string Url() const;  // "http://127.0.0.1:<port>"

  // How many CONNECT requests for `hostPort` the proxy has logged.
  int ConnectsTo(const std::string& hostPort) const;
  // Waits until at least `count` such requests are logged.
  bool WaitForConnects(const std::string& hostPort, int count,
                       std::chrono::milliseconds timeout) const;

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace skyquill::test
