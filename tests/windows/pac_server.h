// SPDX-License-Identifier: Apache-2.0
// A one-file HTTP server on loopback for automatic proxy configuration
// scripts, for the proxy discovery tests.
#pragma once

#include <memory>
#include <string>

namespace skyquill::test {

class PacServer {
 public:
  // Serves `script` to every request until destroyed; port() is 0 when it
  // could not listen.
  explicit PacServer(const std::string& script);
  ~PacServer();
  int port() const;
  int requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace skyquill::test
