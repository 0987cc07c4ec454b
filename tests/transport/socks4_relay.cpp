// SPDX-License-Identifier: Apache-2.0
// SOCKS 4 CONNECT and a byte relay, one thread per session.
#include "socks4_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace skyquill::test {
namespace {

// recv may return fewer bytes than asked for, so this loops until size bytes are in; end of stream
// or an error gives false.
bool ReadExactly(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, buffer + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE would end the test
    // process.
    const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Copies bytes both ways on one thread until either side closes or fails, or nothing arrives for
// 10 s. The sockets stay open for the caller to close.
void Relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  unsigned char buffer[16384];
  for (;;) {
    if (::poll(fds, 2, 10000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      if (!WriteAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) return;
    }
  }
}

}  // namespace

// The order matters. Shutting the listener down wakes accept, and joining the acceptor means no
// session can be added afterwards. Shutting down the clients then ends the sessions' blocked
// reads. The joins come after the lock is released, because Serve takes mutex_ to leave open_ and
// would otherwise deadlock.
Socks4Relay::~Socks4Relay() {
  stopping_ = true;
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  std::vector<std::thread> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int client : open_) ::shutdown(client, SHUT_RDWR);
    sessions.swap(sessions_);
  }
  for (auto& session : sessions) session.join();
}

bool Socks4Relay::Start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  // Port 0 lets the kernel choose a free port, which getsockname reads back into addr.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) !=
          0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) !=
          0) {
    return false;
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

std::vector<std::string> Socks4Relay::Targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targets_;
}

void Socks4Relay::AcceptLoop() {
  while (!stopping_) {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    open_.insert(client);
    sessions_.emplace_back([this, client] { Serve(client); });
  }
}

void Socks4Relay::Serve(int client) {
  // VN=4, CD=1 (CONNECT), port, IPv4 address, then a user id ending in 0.
  unsigned char request[8];
  int upstream = -1;
  bool ok = ReadExactly(client, request, sizeof(request)) && request[0] == 4 &&
            request[1] == 1;
  // Skips the user id byte by byte, so nothing the client sends after its terminating 0 is
  // swallowed.
  for (unsigned char c = 1; ok && c != 0;) ok = ReadExactly(client, &c, 1);
  if (ok) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Port and address are already in network byte order, so they are copied as they are: bytes 01
    // BB are port 443.
    std::memcpy(&target.sin_port, request + 2, 2);
    std::memcpy(&target.sin_addr, request + 4, 4);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &target.sin_addr, text, sizeof(text));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before connecting, so a target that cannot be reached is listed too.
      targets_.push_back(std::string(text) + ":" +
                         std::to_string(ntohs(target.sin_port)));
    }
    upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    ok = upstream >= 0 &&
         ::connect(upstream, reinterpret_cast<sockaddr*>(&target),
                   sizeof(target)) == 0;
  }
  // 90 grants the request and 91 refuses it, which also answers a malformed one.
  const unsigned char reply[8] = {
      0, static_cast<unsigned char>(ok ? 90 : 91), 0, 0, 0, 0, 0, 0};
  if (WriteAll(client, reply, sizeof(reply)) && ok) Relay(client, upstream);
  if (upstream >= 0) ::close(upstream);
  {
    // Out of the set before it closes, so a shutdown never hits a reused fd.
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(client);
  }
  ::close(client);
}

}  // namespace skyquill::test
