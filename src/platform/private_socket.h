// Sockets the library opens for its own connections: never inherited by a
// program the host starts, and looked at without blocking.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::platform {

// A POSIX descriptor or a Winsock SOCKET.
using SocketHandle = uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// socket(2) with close-on-exec (POSIX) or without handle inheritance
// (Windows); kNoSocket when the system refuses one.
SocketHandle OpenPrivateSocket(int family, int type, int protocol);
// 0 when closed.
int ClosePrivateSocket(SocketHandle socket);

// One end of a connected socket: numeric address and port.
struct SocketEnd {
  std::string address;
  int port = 0;
};
// Both ends; false while the socket is not connected.
bool ConnectedEnds(SocketHandle socket, SocketEnd* local, SocketEnd* peer);

// True when reading would not block: data, the peer's close or an error.
bool SocketReadable(SocketHandle socket);

// This process's id; a child after fork has its own.
long CurrentProcessId();

// Runs `prepare` in the forking thread before fork, then `parent` in the
// parent and `child` in the child (async-signal-safe work only there).
// Nothing on Windows, which has no fork.
void RunAroundFork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace skyquill::platform
