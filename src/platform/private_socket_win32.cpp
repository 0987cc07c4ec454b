// Private sockets on Windows: WSASocket without handle inheritance, WSAPoll.
#include "platform/private_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdlib>

namespace skyquill::platform {
namespace {

SOCKET Handle(SocketHandle socket) { return static_cast<SOCKET>(socket); }

bool EndOf(const sockaddr_storage& address, int length, SocketEnd* end) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host,
                    sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  end->address = host;
  end->port = std::atoi(service);
  return true;
}

}  // namespace

// Winsock must already be started in the process; otherwise WSASocketW fails and the caller gets
// kNoSocket.
SocketHandle OpenPrivateSocket(int family, int type, int protocol) {
  // Overlapped like socket() makes them, which libcurl expects.
  const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

int ClosePrivateSocket(SocketHandle socket) {
  // A SOCKET is closed with closesocket, not CloseHandle; a failure gives SOCKET_ERROR, so the
  // result is nonzero.
  return ::closesocket(Handle(socket));
}

bool ConnectedEnds(SocketHandle socket, SocketEnd* local, SocketEnd* peer) {
  sockaddr_storage address{};
  int length = sizeof address;
  // An unconnected socket fails here, before either end is written. If only the local lookup below
  // fails, `peer` is already filled in although the result is false.
  if (::getpeername(Handle(socket), reinterpret_cast<sockaddr*>(&address),
                    &length) != 0 ||
      !EndOf(address, length, peer)) {
    return false;
  }
  // length is both input and output: it now holds the size of the peer's address and must offer
  // the whole buffer again.
  length = sizeof address;
  return ::getsockname(Handle(socket), reinterpret_cast<sockaddr*>(&address),
                       &length) == 0 &&
         EndOf(address, length, local);
}

bool SocketReadable(SocketHandle socket) {
  WSAPOLLFD p{};
  p.fd = Handle(socket);
  p.events = POLLRDNORM;
  // The zero time-out returns at once. Hang-ups and errors are reported without being requested,
  // and SOCKET_ERROR (-1) also counts as readable.
  return ::WSAPoll(&p, 1, 0) != 0;
}

long CurrentProcessId() { return static_cast<long>(::GetCurrentProcessId()); }

// None of the callbacks is ever called, so no setup that Windows needs may depend on them.
void RunAroundFork(void (*)(), void (*)(), void (*)()) {}

}  // namespace skyquill::platform
