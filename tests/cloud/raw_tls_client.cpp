// SPDX-License-Identifier: Apache-2.0
// Raw bytes over verified TLS, read back with a deadline.
#include "raw_tls_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace skyquill::test {
namespace {

// Where the first answer other than 100 Continue begins.
size_t FinalAnswerStart(const std::string& text) {
  size_t at = 0;
  while (text.compare(at, 12, "HTTP/1.1 100") == 0) {
    size_t end = text.find("\r\n\r\n", at);
    if (end == std::string::npos) return std::string::npos;
    at = end + 4;
  }
  return at < text.size() ? at : std::string::npos;
}

}  // namespace

RawTlsClient::~RawTlsClient() {
  ssl_.reset();
  if (fd_ >= 0) ::close(fd_);
}

bool RawTlsClient::Connect(const std::string& address, int port,
                           const std::string& caFile, std::string* error) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    *error = "connect " + address + ": " + std::strerror(errno);
    return false;
  }
  ctx_.reset(SSL_CTX_new(TLS_client_method()));
  if (!ctx_ ||
      SSL_CTX_load_verify_locations(ctx_.get(), caFile.c_str(), nullptr) != 1) {
    *error = "cannot load " + caFile;
    return false;
  }
  SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_mode(ctx_.get(), SSL_MODE_AUTO_RETRY);
  ssl_.reset(SSL_new(ctx_.get()));
  if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1 ||
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()),
                                    address.c_str()) != 1 ||
      SSL_connect(ssl_.get()) != 1) {
    *error = "TLS handshake with " + address + " failed";
    return false;
  }
  return true;
}

bool RawTlsClient::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    size_t left = bytes.size() - sent;
    int n = SSL_write(ssl_.get(), bytes.data() + sent,
                      left > INT_MAX ? INT_MAX : static_cast<int>(left));
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawTlsClient::ReadSome(int timeoutMs) {
  if (SSL_pending(ssl_.get()) == 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
  }
  char chunk[16384];
  int n = SSL_read(ssl_.get(), chunk, sizeof chunk);
  if (n <= 0) return false;
  received_.append(chunk, static_cast<size_t>(n));
  return true;
}

RawTlsClient::End RawTlsClient::ReadEnd(int timeoutMs) {
  if (SSL_pending(ssl_.get()) == 0) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return End::kStillOpen;
  }
  char chunk[16384];
  errno = 0;
  const int n = SSL_read(ssl_.get(), chunk, sizeof chunk);
  if (n > 0) {
    received_.append(chunk, static_cast<size_t>(n));
    return End::kMoreData;
  }
  const int error = SSL_get_error(ssl_.get(), n);
  const int why = errno;
  ERR_clear_error();
  if (error == SSL_ERROR_ZERO_RETURN) return End::kCloseNotify;
  if (error == SSL_ERROR_SYSCALL && why == ECONNRESET) return End::kReset;
  return End::kFinOnly;
}

bool RawTlsClient::ReadUntil(const std::string& text, int timeoutMs) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (received_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
  }
  return true;
}

bool RawTlsClient::ReadAnswer(int timeoutMs) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    size_t start = FinalAnswerStart(received_);
    size_t headEnd =
        start == std::string::npos ? start : received_.find("\r\n\r\n", start);
    if (headEnd != std::string::npos) {
      std::string head = received_.substr(start, headEnd - start);
      size_t at = head.find("\r\nContent-Length: ");
      size_t length =
          at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
      if (received_.size() >= headEnd + 4 + length) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
  }
}

int RawTlsClient::Status() const {
  size_t start = FinalAnswerStart(received_);
  if (start == std::string::npos ||
      received_.compare(start, 9, "HTTP/1.1 ") != 0 ||
      received_.size() < start + 12) {
    return 0;
  }
  return std::atoi(received_.substr(start + 9, 3).c_str());
}

std::string RawTlsClient::Body() const {
  size_t start = FinalAnswerStart(received_);
  if (start == std::string::npos) return {};
  size_t headEnd = received_.find("\r\n\r\n", start);
  return headEnd == std::string::npos ? std::string()
                                      : received_.substr(headEnd + 4);
}

}  // namespace skyquill::test
