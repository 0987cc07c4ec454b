// Internal to src/transport: the lifetime of the library's connections. One
// process-wide share object keeps them; every socket is opened close-on-exec
// and known by its addresses, so that a kept connection the service has
// closed meanwhile is left before a byte of a request goes into it, and a
// child after fork starts with none of its parent's.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace skyquill::transport {

// The shared cache is trimmed to the limit of whichever handle hands a
// connection back; libcurl's 5 would close three of eight concurrent
// uploads' connections each round, and each new one reloads the trust store.
inline constexpr long kMaxKeptConnections = 64;

// The share object and one lock per kind of data it holds.
struct Share {
  CURLSH* handle = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

// The current share object, made when there is none, and anew in a child
// after fork (the parent's is left untouched there: closing it would end
// the parent's TLS sessions). Null when libcurl cannot make one. Every
// request holds it for as long as its handle lives.
std::shared_ptr<Share> AcquireShare();

// libcurl's open- and close-socket callbacks (CURLOPT_OPENSOCKETFUNCTION,
// CURLOPT_CLOSESOCKETFUNCTION; no user data).
curl_socket_t OpenPrivateSocket(void* user, curlsocktype purpose,
                                curl_sockaddr* address);
int ClosePrivateSocket(void* user, curl_socket_t socket);

// For the pre-request callback, with its addresses: true when the chosen
// connection is a kept one (it carried a request before) and the service
// has spoken since, which on an idle HTTP/1.1 connection can only be its
// close (close_notify, FIN, RST) or bytes no request asked for. Nothing of
// the new request has been sent then; aborting the transfer drops the
// connection. A fresh connection is never judged (a TLS 1.3 server's
// session tickets may still be unread) but is known as kept from now on.
bool KeptConnectionClosedByPeer(const char* peerIp, const char* localIp,
                                int peerPort, int localPort);

// curl_easy_perform on `h`, again each time the pre-request check found the
// chosen kept connection closed (`*closedByPeer`, which it resets): the
// request then goes out once, on the next kept connection or a new one.
CURLcode PerformOnLiveConnection(CURL* h, bool* closedByPeer);

}  // namespace skyquill::transport
