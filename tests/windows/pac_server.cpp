// SPDX-License-Identifier: Apache-2.0
// A one-file HTTP server over Winsock: answers every request with the script.
#include "pac_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <thread>

namespace skyquill::test {

// Serves one fixed script over HTTP from a background thread, one client at a time. The
// constructor fills the shared state and starts the thread last, so the thread sees the listener
// and the script complete. The destructor sets the stop flag, closes the listener and joins before
// the state is freed, since the thread holds a bare pointer to it.
struct PacServer::State {
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0};
  std::string script;
  std::thread thread;
};

PacServer::PacServer(const std::string& script) : state_(new State) {
  state_->script = script;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  // The port in the address is still 0, so Windows picks a free one; getsockname then reads back
  // which, in network byte order.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) !=
          0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) !=
          0) {
    closesocket(listener);
    return;
  }
  state_->listener = listener;
  state_->port = ntohs(address.sin_port);
  State* state = state_.get();
  state_->thread = std::thread([state] {
    while (!state->stop.load()) {
      SOCKET client = accept(state->listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) break;
      char request[4096];
      recv(client, request, sizeof(request), 0);
      ++state->requests;
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: "
          "application/x-ns-proxy-autoconfig\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(state->script.size()) + "\r\n\r\n" + state->script;
      send(client, answer.data(), static_cast<int>(answer.size()), 0);
      // Ends the stream after the answer, matching the Connection: close header.
      shutdown(client, SD_SEND);
      closesocket(client);
    }
  });
}

PacServer::~PacServer() {
  state_->stop.store(true);
  // Closing the socket makes a blocked accept return INVALID_SOCKET, which ends the loop; without
  // it the join could wait forever.
  if (state_->listener != INVALID_SOCKET) closesocket(state_->listener);
  if (state_->thread.joinable()) state_->thread.join();
  WSACleanup();
}

int PacServer::port() const { return state_->port; }
int PacServer::requests() const { return state_->requests.load(); }

}  // namespace skyquill::test
