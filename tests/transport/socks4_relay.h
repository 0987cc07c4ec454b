// SPDX-License-Identifier: Apache-2.0
// A minimal SOCKS 4 proxy on loopback: it answers the CONNECT command and
// relays bytes, and remembers which targets it was asked for.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace skyquill::test {

class Socks4Relay {
 public:
  Socks4Relay() = default;
  ~Socks4Relay();
  Socks4Relay(const Socks4Relay&) = delete;
  Socks4Relay& operator=(const Socks4Relay&) = delete;

  // Listens on a free port of 127.0.0.1.
  bool Start();
  int Port() const { return port_; }
  // "a.b.c.d:port" of every CONNECT it relayed, in order.
  std::vector<std::string> Targets() const;

 private:
  void AcceptLoop();
  void Serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> sessions_;
  // Client sockets of the sessions still relaying: a kept connection is
  // ended by shutting it down, not waited out.
  std::set<int> open_;
  std::vector<std::string> targets_;
};

}  // namespace skyquill::test
