// Private sockets on POSIX: SOCK_CLOEXEC, poll and pthread_atfork.
#include "platform/private_socket.h"

#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace skyquill::platform {
namespace {

int Descriptor(SocketHandle socket) { return static_cast<int>(socket); }

// The numeric flags make getnameinfo format the address without a name lookup, and the service
// text is then plain digits for atoi. `end` is written only on success.
bool EndOf(const sockaddr_storage& address, socklen_t length, SocketEnd* end) {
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

SocketHandle OpenPrivateSocket(int family, int type, int protocol) {
  // Setting the flag in the socket call itself leaves no moment in which another thread could fork
  // and exec with the descriptor still inheritable.
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return fd < 0 ? kNoSocket : static_cast<SocketHandle>(fd);
}

int ClosePrivateSocket(SocketHandle socket) {
  return ::close(Descriptor(socket));
}

bool ConnectedEnds(SocketHandle socket, SocketEnd* local, SocketEnd* peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // The peer comes first because getpeername fails on an unconnected socket, which leaves both
  // ends untouched.
  if (::getpeername(Descriptor(socket), reinterpret_cast<sockaddr*>(&address),
                    &length) != 0 ||
      !EndOf(address, length, peer)) {
    return false;
  }
  // The call above shrank length to the size of the peer's address, so the full capacity is
  // restored.
  length = sizeof address;
  return ::getsockname(Descriptor(socket),
                       reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         EndOf(address, length, local);
}

bool SocketReadable(SocketHandle socket) {
  pollfd p{Descriptor(socket), POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  // Errors and hang-ups are reported without being asked for. A failed poll (-1) counts as
  // readable too; only 0 means quiet.
  return rc != 0;
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

// Handlers cannot be unregistered, and each further call adds another set.
void RunAroundFork(void (*prepare)(), void (*parent)(), void (*child)()) {
  ::pthread_atfork(prepare, parent, child);
}

}  // namespace skyquill::platform
