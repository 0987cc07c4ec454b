// SPDX-License-Identifier: Apache-2.0
// Accept loop, TLS handshakes and HTTP/1.1 framing, one thread per
// connection.
#include "tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

namespace skyquill::cloud {
namespace {

constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxBodyBytes = size_t{1} << 30;
// Larger bodies go to a spool file as they arrive; memory per connection
// stays at this plus one read.
constexpr size_t kBodyMemoryCap = 256 * 1024;
constexpr size_t kReadChunk = 64 * 1024;
constexpr int kIdleSeconds = 30;

using SslPtr = std::unique_ptr<SSL, decltype(&SSL_free)>;

std::string SslErrorText() {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown TLS error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

bool WriteAll(SSL* ssl, const char* data, size_t size) {
  while (size > 0) {
    int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    int n = SSL_write(ssl, data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Appends what arrives; false at end of stream or error.
bool ReadSome(SSL* ssl, std::string* buffer) {
  char chunk[kReadChunk];
  int n = SSL_read(ssl, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer->append(chunk, static_cast<size_t>(n));
  return true;
}

// Holds small writes back so that an answer and the close behind it leave
// in one segment: the client then finds the close as it reads the answer.
void Cork(int fd, bool on) {
  int value = on ? 1 : 0;
  ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// True when nothing of a next request arrives within `idle`.
bool StaysIdle(SSL* ssl, int fd, const std::string& buffer,
               std::chrono::milliseconds idle) {
  if (!buffer.empty() || SSL_pending(ssl) > 0) return false;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(idle.count()));
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

// Reads and drops whatever comes until the client leaves, the idle time-out
// passes or the server stops.
void WaitForClientToLeave(SSL* ssl) {
  std::string sink;
  while (ReadSome(ssl, &sink)) sink.clear();
}

SSL_CTX* MakeContext(const std::string& cert, const std::string& key,
                     bool below12, std::string* error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    *error = SslErrorText();
    return nullptr;
  }
  bool ok;
  if (below12) {
    // Old protocol versions are refused at the default security level.
    SSL_CTX_set_security_level(ctx, 0);
    ok = SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0") == 1 &&
         SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION) == 1;
  } else {
    ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
  }
  ok = ok && SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) == 1 &&
       SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
       SSL_CTX_check_private_key(ctx) == 1;
  if (!ok) {
    *error = "certificate " + cert + ": " + SslErrorText();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_mode(ctx, SSL_MODE_AUTO_RETRY);
  return ctx;
}

// A filler answer in pieces of this size: made once, sent again and again.
constexpr size_t kFillerChunk = 64 * 1024;
// An answer without end still stops here, without its last chunk: a client
// that never stops reading then fails its transfer instead of holding a
// test until its time-out.
constexpr uint64_t kEndlessFillerStop = uint64_t{256} << 20;

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr addr{};
  if (inet_pton(AF_INET, address.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

TlsServer::TlsServer(Service service, Handler handler, std::string spoolDir)
    : service_(service),
      handler_(std::move(handler)),
      spoolDir_(std::move(spoolDir)) {}

TlsServer::~TlsServer() { Stop(); }

bool TlsServer::Start(const std::string& address, int port,
                      const ServerCertificates& certs, std::string* error) {
  std::string where = std::string(ServiceName(service_)) + " service";
  if (!IsLoopbackAddress(address)) {
    *error = where + ": " + address +
             " is not a loopback address; only 127.0.0.0/8 is served";
    return false;
  }
  const std::string* files[3][2] = {
      {&certs.normalCert, &certs.normalKey},
      {&certs.untrustedCert, &certs.untrustedKey},
      {&certs.wrongNameCert, &certs.wrongNameKey}};
  for (int c = 0; c < 3; ++c) {
    for (int old = 0; old < 2; ++old) {
      SSL_CTX* ctx = MakeContext(*files[c][0], *files[c][1], old == 1, error);
      if (!ctx) {
        *error = where + ": " + *error;
        return false;
      }
      contexts_[c][old].reset(ctx);
    }
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    *error = where + ": socket: " + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    *error = where + ": bind " + address + ":" + std::to_string(port) + ": " +
             std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof sa;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void TlsServer::Stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    for (auto& c : connections_) {
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  ReapFinished(true);
}

void TlsServer::ReapFinished(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
  }
}

void TlsServer::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (stopping_) {
      ::close(fd);
      break;
    }
    // Head and body leave in separate TLS records; without this, Nagle's
    // algorithm holds the second one for the client's delayed ACK.
    int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    timeval tv{kIdleSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ReapFinished(false);
    SSL_CTX* ctx = contexts_[certChoice_.load()][below12_ ? 1 : 0].get();
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    std::lock_guard<std::mutex> lock(connectionsLock_);
    try {
      raw->thread = std::thread([this, raw, ctx] { Serve(raw, ctx); });
    } catch (const std::system_error&) {
      // Out of threads: refuse this client, keep serving the others.
      ::close(fd);
      continue;
    }
    connections_.push_back(std::move(connection));
  }
}

void TlsServer::Serve(Connection* connection, SSL_CTX* ctx) {
  SslPtr ssl(SSL_new(ctx), &SSL_free);
  Ending ending;
  if (ssl && SSL_set_fd(ssl.get(), connection->fd) == 1 &&
      SSL_accept(ssl.get()) == 1) {
    // Handlers are guarded by their caller; anything thrown here (out of
    // memory, out of threads) ends this connection, never the process.
    try {
      ServeRequests(ssl.get(), connection->fd, &ending);
    } catch (const std::exception&) {
      ending = Ending();
    }
  }
  if (ending.cleanClose && ssl) SSL_shutdown(ssl.get());
  ERR_clear_error();
  const bool reset = ending.idleClose && ending.style == CloseStyle::kReset;
  {
    // Under the lock, so Stop() never shuts down a reused descriptor.
    std::lock_guard<std::mutex> lock(connectionsLock_);
    if (reset) {
      // Closing with a zero linger sends RST instead of FIN.
      linger abortive{1, 0};
      ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof abortive);
    } else {
      ::shutdown(connection->fd, SHUT_RDWR);
    }
    ::close(connection->fd);
    connection->fd = -1;
  }
  if (ending.idleClose && onIdleClose_) onIdleClose_();
  connection->done = true;
}

void TlsServer::ServeRequests(SSL* ssl, int fd, Ending* ending) {
  std::string buffer;
  while (!stopping_) {
    // Request head.
    size_t headEnd;
    bool gotHead = true;
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes || !ReadSome(ssl, &buffer)) {
        gotHead = false;
        break;
      }
    }
    if (!gotHead) {
      if (buffer.empty()) ending->cleanClose = true;  // idle keep-alive ended
      if (buffer.size() <= kMaxHeadBytes) break;
      headEnd = std::string::npos;
    }
    RecordedRequest request;
    request.service = service_;
    std::string framing;
    if (headEnd == std::string::npos) {
      framing = "request head longer than " + std::to_string(kMaxHeadBytes) +
                " bytes";
    } else if (!ParseRequestHead(buffer.substr(0, headEnd + 4), &request,
                                 &framing)) {
      // framing holds the reason
    }
    BodyFraming body;
    if (framing.empty()) {
      buffer.erase(0, headEnd + 4);
      ParseBodyFraming(request, kMaxBodyBytes, &body, &framing);
    }
    // A body that cannot be framed leaves the stream unreadable.
    bool close = body.close || !framing.empty();
    if (framing.empty()) {
      if (body.expectContinue && buffer.size() < body.length) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!WriteAll(ssl, kContinue, sizeof kContinue - 1)) break;
      }
      // Grows only with the bytes that really arrive, never with the
      // announced length.
      RequestBodyWriter writer(spoolDir_, kBodyMemoryCap);
      std::string spoolError;
      bool kept = true;
      bool complete = true;
      for (;;) {
        // Bytes past the body stay in the buffer for the next head.
        const size_t take =
            std::min(buffer.size(), body.length - writer.Size());
        kept = writer.Append(buffer.data(), take, &spoolError);
        buffer.erase(0, take);
        if (!kept || writer.Size() == body.length) break;
        if (!ReadSome(ssl, &buffer)) {
          complete = false;
          break;
        }
      }
      size_t received = writer.Size();
      request.body = writer.Finish();
      if (!complete) {
        // The client went away mid-body: nothing to answer.
        handler_(request, "connection closed after " +
                              std::to_string(received) + " of " +
                              std::to_string(body.length) + " body bytes");
        break;
      }
      if (!kept) {
        framing = "body not kept: " + spoolError;
        close = true;
      }
    }
    HttpResponse response = handler_(request, framing);
    if (response.delivery == HttpResponse::Delivery::kClose) {
      SSL_shutdown(ssl);
      break;
    }
    if (response.delivery == HttpResponse::Delivery::kFiller) {
      if (SendFiller(ssl, response)) SSL_shutdown(ssl);
      break;
    }
    using Delivery = HttpResponse::Delivery;
    const bool truncate = response.delivery == Delivery::kTruncate;
    const bool stall = response.delivery == Delivery::kStallAfterHead ||
                       response.delivery == Delivery::kStallMidBody;
    close = close || truncate;
    size_t announced = response.body.size();
    if ((truncate || stall) && announced == 0) announced = 16;
    std::string head = ResponseHead(response, announced, close);
    size_t send = response.body.size();
    if (truncate || response.delivery == Delivery::kStallMidBody) send /= 2;
    if (response.delivery == Delivery::kStallAfterHead) send = 0;
    head.append(response.body, 0, send);
    const bool idleClose = !close && !stall && response.closeWhenIdle;
    const bool closeAtOnce =
        idleClose && response.closeWhenIdle->count() <= 0;
    if (closeAtOnce) Cork(fd, true);
    if (!WriteAll(ssl, head.data(), head.size())) break;
    if (stall) {
      WaitForClientToLeave(ssl);
      break;
    }
    if (close) {
      if (!truncate) SSL_shutdown(ssl);
      break;
    }
    if (idleClose && StaysIdle(ssl, fd, buffer, *response.closeWhenIdle)) {
      ending->idleClose = true;
      ending->style = response.closeStyle;
      if (response.closeStyle == CloseStyle::kCloseNotify) SSL_shutdown(ssl);
      if (response.closeStyle != CloseStyle::kReset) ::shutdown(fd, SHUT_WR);
      if (closeAtOnce) Cork(fd, false);
      break;
    }
    if (closeAtOnce) Cork(fd, false);
  }
}

bool TlsServer::SendFiller(SSL* ssl, const HttpResponse& response) {
  if (response.fillerInHeader) {
    static const std::string kLine =
        "X-Filler: " + std::string(1000, 'x') + "\r\n";
    if (!WriteAll(ssl, "HTTP/1.1 200 OK\r\n", 17)) return false;
    for (uint64_t sent = 0; sent < kEndlessFillerStop && !stopping_;
         sent += kLine.size()) {
      if (!WriteAll(ssl, kLine.data(), kLine.size())) return false;
      fillerBytesSent_ += kLine.size();
    }
    return false;
  }
  const std::string head = ResponseHead(response, response.fillerBytes, true);
  if (!WriteAll(ssl, head.data(), head.size())) return false;
  static const std::string kPiece(kFillerChunk, 'x');
  static const std::string kChunk = "10000\r\n" + kPiece + "\r\n";
  static_assert(kFillerChunk == 0x10000, "the chunk size line says 10000");
  const bool endless = response.fillerBytes == 0;
  uint64_t left = endless ? kEndlessFillerStop : response.fillerBytes;
  // Ends when the client goes, the cloud stops or the length is out; never
  // in memory beyond one piece.
  while (left > 0 && !stopping_) {
    const std::string& piece = endless ? kChunk : kPiece;
    const size_t size =
        static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    if (!WriteAll(ssl, piece.data(), size)) return false;
    fillerBytesSent_ += size;
    left -= size;
  }
  return !endless && left == 0;
}

}  // namespace skyquill::cloud
