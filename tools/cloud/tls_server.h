// SPDX-License-Identifier: Apache-2.0
// One HTTPS listener on a loopback address: TLS by OpenSSL, HTTP/1.1 framing
// of its own so the request log holds the exact bytes that arrived (header
// lines in order, body as sent).
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http_exchange.h"
#include "recorded_request.h"

namespace skyquill::cloud {

// Certificate and key files for the three certificate choices.
struct ServerCertificates {
  std::string normalCert, normalKey;
  std::string untrustedCert, untrustedKey;
  std::string wrongNameCert, wrongNameKey;
};

// True for an IPv4 address in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address);

class TlsServer {
 public:
  // Called for every request, on the connection's thread. A non-empty
  // `framingError` means the request could not be read whole; the handler
  // answers it (the connection closes afterwards).
  using Handler = std::function<HttpResponse(const RecordedRequest& request,
                                             const std::string& framingError)>;

  // Bodies above a small cap are spooled into files in `spoolDir` while
  // they arrive.
  TlsServer(Service service, Handler handler, std::string spoolDir);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  bool Start(const std::string& address, int port,
             const ServerCertificates& certificates, std::string* error);
  void Stop();
  int Port() const { return port_; }

  // 0 normal, 1 untrusted, 2 wrong name (CertChoice order).
  void SetCertificate(int choice) { certChoice_ = choice; }
  // Called, before Start, with each connection the server closed because it
  // stayed idle (a kept connection's end a client must survive), once the
  // close is on the wire.
  void SetIdleCloseObserver(std::function<void()> observer) {
    onIdleClose_ = std::move(observer);
  }
  void SetTlsBelow12(bool below12) { below12_ = below12; }
  // Bytes of filler answers handed to TLS so far.
  uint64_t FillerBytesSent() const { return fillerBytesSent_; }

 private:
  using CtxPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(Connection* connection, SSL_CTX* ctx);
  // How a connection's request loop ended.
  struct Ending {
    bool cleanClose = false;  // the client ended an idle keep-alive
    bool idleClose = false;   // the server did, in `style`
    CloseStyle style = CloseStyle::kCloseNotify;
  };
  void ServeRequests(SSL* ssl, int fd, Ending* ending);
  void ReapFinished(bool all);
  // Sends a filler answer; true when all of it went out.
  bool SendFiller(SSL* ssl, const HttpResponse& response);

  Service service_;
  Handler handler_;
  std::function<void()> onIdleClose_;
  std::string spoolDir_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> certChoice_{0};
  std::atomic<bool> below12_{false};
  std::atomic<uint64_t> fillerBytesSent_{0};
  // [certificate choice][below 1.2]
  CtxPtr contexts_[3][2] = {
      {{nullptr, &SSL_CTX_free}, {nullptr, &SSL_CTX_free}},
      {{nullptr, &SSL_CTX_free}, {nullptr, &SSL_CTX_free}},
      {{nullptr, &SSL_CTX_free}, {nullptr, &SSL_CTX_free}}};
  std::thread acceptThread_;
  std::mutex connectionsLock_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace skyquill::cloud
