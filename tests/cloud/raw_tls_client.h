// SPDX-License-Identifier: Apache-2.0
// A TLS connection that sends bytes exactly as given, for requests no HTTP
// client would send (zero bytes in a method, a body announced and withheld).
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace skyquill::test {

class RawTlsClient {
 public:
  RawTlsClient() = default;
  ~RawTlsClient();
  RawTlsClient(const RawTlsClient&) = delete;
  RawTlsClient& operator=(const RawTlsClient&) = delete;

  // TCP and a verified TLS handshake with address:port (the certificate
  // must be issued for `address` by a root in `caFile`).
  bool Connect(const std::string& address, int port, const std::string& caFile,
               std::string* error);
  bool Send(const std::string& bytes);
  // Reads until `text` has arrived, the peer closes, or `timeoutMs` passes.
  bool ReadUntil(const std::string& text, int timeoutMs);
  // Reads one whole answer (head and Content-Length body).
  bool ReadAnswer(int timeoutMs);
  const std::string& Received() const { return received_; }
  // Status code of the first answer that is not 100 Continue; 0 when none.
  int Status() const;
  // Body of that answer.
  std::string Body() const;

  // How the peer ends the connection, waiting at most `timeoutMs`.
  enum class End {
    kStillOpen,    // nothing arrived
    kMoreData,     // bytes instead of an end
    kCloseNotify,  // TLS close_notify
    kFinOnly,      // the TCP stream ended without close_notify
    kReset,        // RST
  };
  End ReadEnd(int timeoutMs);

 private:
  bool ReadSome(int timeoutMs);

  int fd_ = -1;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr,
                                                         &SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{nullptr, &SSL_free};
  std::string received_;
};

}  // namespace skyquill::test
