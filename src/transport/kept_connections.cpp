// The share object of kept connections and the sockets under it: opened
// close-on-exec, each known by its two ends so the pre-request callback can
// find the socket libcurl chose, and dropped in a child after fork.
#include "transport/kept_connections.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/private_socket.h"

namespace skyquill::transport {
namespace {

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Share*>(user)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* user) {
  static_cast<Share*>(user)->locks[data].unlock();
}

void FreeShare(Share* share) {
  // Only once no easy handle uses it: every request holds a reference for
  // as long as its handle lives.
  if (share->handle != nullptr) curl_share_cleanup(share->handle);
  delete share;
}

std::shared_ptr<Share> NewShare() {
  // TLS sessions are not shared: this libcurl hands one session object to
  // handshakes on several threads at once, which OpenSSL does not allow (a
  // data race on the session's certificate stack). Kept connections make
  // resumption rare anyway.
  std::shared_ptr<Share> share(new Share, &FreeShare);
  share->handle = curl_share_init();
  if (share->handle == nullptr) return nullptr;
  const bool ok =
      curl_share_setopt(share->handle, CURLSHOPT_USERDATA, share.get()) ==
          CURLSHE_OK &&
      curl_share_setopt(share->handle, CURLSHOPT_LOCKFUNC, &LockShare) ==
          CURLSHE_OK &&
      curl_share_setopt(share->handle, CURLSHOPT_UNLOCKFUNC, &UnlockShare) ==
          CURLSHE_OK &&
      curl_share_setopt(share->handle, CURLSHOPT_SHARE,
                        CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
      curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) ==
          CURLSHE_OK;
  return ok ? share : nullptr;
}

// A socket libcurl opened through OpenPrivateSocket and has not closed.
struct KnownSocket {
  platform::SocketHandle handle = platform::kNoSocket;
  bool addressed = false;  // ends looked up (once connected)
  platform::SocketEnd local, peer;
  bool carried = false;  // a request went out on it
};

// The current share object and the open sockets, with the process they
// belong to. Static storage, never destroyed: a destructor at unload would
// call into libcurl from the loader's detach, so only CloseIdleConnections
// releases a share.
struct Connections {
  std::mutex shareLock;
  std::shared_ptr<Share> share;
  long shareProcess = 0;
  // Shares of the parent, kept from their destructor in a child after fork;
  // reachable so that leak checkers see them as held, not lost.
  std::vector<std::shared_ptr<Share>> inherited;

  std::mutex socketsLock;
  std::vector<KnownSocket> sockets;
};

Connections& TheConnections() {
  alignas(Connections) static unsigned char storage[sizeof(Connections)];
  static Connections* connections = new (storage) Connections();
  return *connections;
}

// Neither lock is held across fork: a child must find both free.
void BeforeFork() {
  Connections& c = TheConnections();
  c.shareLock.lock();
  c.socketsLock.lock();
}

void AfterForkInParent() {
  Connections& c = TheConnections();
  c.socketsLock.unlock();
  c.shareLock.unlock();
}

// The parent's sockets are the parent's: the child forgets them (their
// copies close at exec). No memory is freed here, as fork's child handlers
// require.
void AfterForkInChild() {
  Connections& c = TheConnections();
  c.sockets.clear();
  c.socketsLock.unlock();
  c.shareLock.unlock();
}

void WatchForks() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::RunAroundFork(&BeforeFork, &AfterForkInParent,
                            &AfterForkInChild);
  });
}

platform::SocketHandle HandleOf(curl_socket_t socket) {
  return static_cast<platform::SocketHandle>(socket);
}

bool SameEnd(const platform::SocketEnd& end, const char* address, int port) {
  return end.port == port && address != nullptr && end.address == address;
}

}  // namespace

std::shared_ptr<Share> AcquireShare() {
  WatchForks();
  Connections& c = TheConnections();
  std::lock_guard<std::mutex> guard(c.shareLock);
  const long process = platform::CurrentProcessId();
  if (c.share && c.shareProcess != process) {
    c.inherited.push_back(std::move(c.share));
  }
  if (!c.share) {
    c.share = NewShare();
    c.shareProcess = process;
  }
  return c.share;
}

void CloseIdleConnections() {
  std::shared_ptr<Share> released;
  {
    Connections& c = TheConnections();
    std::lock_guard<std::mutex> guard(c.shareLock);
    // A parent's share stays with the parent.
    if (c.shareProcess == platform::CurrentProcessId()) released.swap(c.share);
  }
  // Closed here when no request holds it, else by the last one to finish.
}

curl_socket_t OpenPrivateSocket(void*, curlsocktype, curl_sockaddr* address) {
  const platform::SocketHandle handle = platform::OpenPrivateSocket(
      address->family, address->socktype, address->protocol);
  if (handle == platform::kNoSocket) return CURL_SOCKET_BAD;
  Connections& c = TheConnections();
  try {
    std::lock_guard<std::mutex> guard(c.socketsLock);
    KnownSocket known;
    known.handle = handle;
    c.sockets.push_back(known);
  } catch (...) {
    // Unknown, it would be taken for a fresh connection every time.
    platform::ClosePrivateSocket(handle);
    return CURL_SOCKET_BAD;
  }
  return static_cast<curl_socket_t>(handle);
}

int ClosePrivateSocket(void*, curl_socket_t socket) {
  const platform::SocketHandle handle = HandleOf(socket);
  Connections& c = TheConnections();
  std::lock_guard<std::mutex> guard(c.socketsLock);
  for (size_t i = 0; i < c.sockets.size(); ++i) {
    if (c.sockets[i].handle == handle) {
      c.sockets[i] = c.sockets.back();
      c.sockets.pop_back();
      // Nothing stays allocated once every connection is closed.
      if (c.sockets.empty()) std::vector<KnownSocket>().swap(c.sockets);
      break;
    }
  }
  // Under the lock: a socket being looked at is never closed meanwhile.
  return platform::ClosePrivateSocket(handle);
}

bool KeptConnectionClosedByPeer(const char* peerIp, const char* localIp,
                                int peerPort, int localPort) {
  Connections& c = TheConnections();
  std::lock_guard<std::mutex> guard(c.socketsLock);
  for (KnownSocket& s : c.sockets) {
    if (!s.addressed) {
      s.addressed = platform::ConnectedEnds(s.handle, &s.local, &s.peer);
      if (!s.addressed) continue;
    }
    if (!SameEnd(s.local, localIp, localPort) ||
        !SameEnd(s.peer, peerIp, peerPort)) {
      continue;
    }
    if (!s.carried) {
      s.carried = true;
      return false;
    }
    return platform::SocketReadable(s.handle);
  }
  return false;
}

CURLcode PerformOnLiveConnection(CURL* h, bool* closedByPeer) {
  // Each closed one found is dropped; past all that can be kept only a new
  // connection is left.
  CURLcode rc = CURLE_OK;
  for (long found = 0;; ++found) {
    *closedByPeer = false;
    rc = curl_easy_perform(h);
    if (rc != CURLE_ABORTED_BY_CALLBACK || !*closedByPeer ||
        found == kMaxKeptConnections) {
      return rc;
    }
  }
}

}  // namespace skyquill::transport
