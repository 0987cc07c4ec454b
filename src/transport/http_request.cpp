// SPDX-License-Identifier: Apache-2.0
// The one perform behind every named request: each request gets its own easy
// handle and header list, every option it sets is checked before the
// transfer starts, and connections and name lookups are kept in one
// process-wide share object.
#include "transport/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "common/ascii_text.h"
#include "common/log_record.h"
#include "platform/folder.h"
#include "skyquill/skyquill.h"
#include "transport/curl_support.h"
#include "transport/kept_connections.h"

namespace skyquill::transport {
namespace {

// libcurl's own upload buffer is 64 KiB; a larger one halves the callbacks
// and sends of a large print file without a copy of it.
constexpr long kUploadBufferSize = 512 * 1024;

std::atomic<uint64_t> g_connectionsOpened{0};
std::atomic<long> g_timeoutDivisor{1};
std::atomic<RequestObserver> g_requestObserver{nullptr};

size_t PlainAppend(void* data, size_t size, size_t count, void* target) {
  return AppendToText(data, size, count, target);
}

// Sets options in order and stops at the first refusal, which it records.
class OptionSetter {
 public:
  OptionSetter(CURL* handle, const std::string& tag)
      : handle_(handle), tag_(tag) {}

  template <typename T>
  void Set(CURLoption option, const char* name, T value) {
    if (failed_ != CURLE_OK) return;
    const CURLcode rc = curl_easy_setopt(handle_, option, value);
    if (rc == CURLE_OK) return;
    failed_ = rc;
    LogError(std::string("option ") + name + " refused, curl code " +
                 std::to_string(rc) + ": " + curl_easy_strerror(rc),
             tag_);
  }

  CURLcode Failed() const { return failed_; }

 private:
  CURL* handle_;
  const std::string& tag_;
  CURLcode failed_ = CURLE_OK;
};

#define SKYQUILL_SET(setter, option, value) (setter).Set(option, #option, value)

// The body pieces read by libcurl in turn; rewound through the seek
// callback when libcurl must send the body again (a redirect, a retried
// connection).
struct BodyReader {
  const std::vector<BodyPiece>* pieces = nullptr;
  size_t index = 0;
  uint64_t offset = 0;  // within pieces[index]
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* reader = static_cast<BodyReader*>(user);
  const std::vector<BodyPiece>& pieces = *reader->pieces;
  size_t room = size * count;
  size_t written = 0;
  while (room > 0 && reader->index < pieces.size()) {
    const BodyPiece& piece = pieces[reader->index];
    const uint64_t left = piece.size - reader->offset;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, room));
    if (take > 0) {
      std::memcpy(buffer + written, piece.data + reader->offset, take);
      written += take;
      room -= take;
      reader->offset += take;
    }
    if (reader->offset == piece.size) {
      ++reader->index;
      reader->offset = 0;
    }
  }
  return written;
}

int SeekBody(void* user, curl_off_t offset, int origin) {
  auto* reader = static_cast<BodyReader*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  auto left = static_cast<uint64_t>(offset);
  const std::vector<BodyPiece>& pieces = *reader->pieces;
  size_t index = 0;
  while (index < pieces.size() && left >= pieces[index].size) {
    left -= pieces[index].size;
    ++index;
  }
  if (index == pieces.size() && left > 0) return CURL_SEEKFUNC_FAIL;
  reader->index = index;
  reader->offset = left;
  return CURL_SEEKFUNC_OK;
}

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// One part of `url` into `part`; false (and `part` empty) when it has none.
bool GetUrlPart(CURLU* url, CURLUPart which, unsigned flags, CurlString* part) {
  char* text = nullptr;
  const bool ok = curl_url_get(url, which, &text, flags) == CURLUE_OK;
  part->reset(text);  // owned even when libcurl reports a failure
  return ok && text != nullptr;
}

bool OriginOf(CURLU* url, std::string* origin) {
  CurlString scheme = NoCurlString();
  CurlString host = NoCurlString();
  CurlString port = NoCurlString();
  if (!GetUrlPart(url, CURLUPART_SCHEME, 0, &scheme) ||
      !GetUrlPart(url, CURLUPART_HOST, 0, &host) ||
      !GetUrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT, &port)) {
    return false;
  }
  *origin = std::string(scheme.get()) + "://" + host.get() + ":" + port.get();
  return true;
}

// The redirect target resolved against `current` when it stays in its
// origin or leaves HTTPS (which libcurl itself then refuses, before any
// connection); empty for another HTTPS origin or a text that is no URL.
std::string PermittedTarget(const std::string& current,
                            const std::string& location) {
  Url url(curl_url(), &curl_url_cleanup);
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, current.c_str(), 0) != CURLUE_OK) {
    return {};
  }
  std::string from;
  if (!OriginOf(url.get(), &from)) return {};
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) !=
      CURLUE_OK) {
    return {};
  }
  std::string to;
  CurlString resolved = NoCurlString();
  if (!OriginOf(url.get(), &to) ||
      (to != from && to.rfind("https://", 0) == 0) ||
      !GetUrlPart(url.get(), CURLUPART_URL, 0, &resolved)) {
    return {};
  }
  return std::string(resolved.get());
}

std::string Trimmed(const char* data, size_t length) {
  size_t begin = 0;
  while (begin < length && (data[begin] == ' ' || data[begin] == '\t')) {
    ++begin;
  }
  size_t end = length;
  while (end > begin && std::strchr(" \t\r\n", data[end - 1]) != nullptr) {
    --end;
  }
  return std::string(data + begin, end - begin);
}

// The three digits after the first blank of a status line; 0 without them.
// Read within the line: libcurl's header data is not zero-terminated.
long StatusOfLine(const char* data, size_t length) {
  const auto* space = static_cast<const char*>(std::memchr(data, ' ', length));
  if (space == nullptr) return 0;
  const size_t at = static_cast<size_t>(space - data) + 1;
  if (at + 3 > length) return 0;
  long status = 0;
  for (size_t i = at; i < at + 3; ++i) {
    if (data[i] < '0' || data[i] > '9') return 0;
    status = status * 10 + (data[i] - '0');
  }
  return status;
}

// Sees every response header line before the request's sink does, to stop
// a redirect to another origin before libcurl follows it.
struct HeaderWatch {
  const HttpRequest* request = nullptr;
  std::string* target = nullptr;
  std::string currentUrl;
  std::string nextUrl;
  long status = 0;
  bool refusedRedirect = false;
  // A request went out and no answer has begun.
  bool awaitingAnswer = false;
  bool refusedResend = false;
  // What arrived of the answers, and whether it went past its bound.
  uint64_t headerBytes = 0;
  uint64_t bodyBytes = 0;
  bool headerTooLarge = false;
  bool bodyTooLarge = false;
  // The kept connection chosen had been closed by the service.
  bool closedByPeer = false;
};

// libcurl sends a request again on a new connection when a kept one died
// before answering; the first may have been carried out (an upload, a
// print), so the transfer fails instead. A followed redirect is a new
// request after an answer and goes out.
int BeforeRequest(void* user, char* peerIp, char* localIp, int peerPort,
                  int localPort) {
  auto* watch = static_cast<HeaderWatch*>(user);
  if (watch->awaitingAnswer) {
    watch->refusedResend = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (KeptConnectionClosedByPeer(peerIp, localIp, peerPort, localPort)) {
    watch->closedByPeer = true;
    return CURL_PREREQFUNC_ABORT;
  }
  watch->awaitingAnswer = true;
  return CURL_PREREQFUNC_OK;
}

size_t WatchHeader(char* data, size_t size, size_t count, void* user) {
  auto* watch = static_cast<HeaderWatch*>(user);
  const size_t length = size * count;
  if (length > kMaxHeaderBytes - watch->headerBytes) {
    watch->headerTooLarge = true;
    return 0;  // libcurl's write error, told apart in RunTransfer
  }
  watch->headerBytes += length;
  const std::string_view line =
      data != nullptr ? std::string_view(data, length) : std::string_view();
  const bool statusLine = StartsWithIgnoreCase(line, "HTTP/");
  if (statusLine) watch->awaitingAnswer = false;
  if (watch->request->sameOriginRedirectsOnly && data != nullptr) {
    if (statusLine) {
      if (!watch->nextUrl.empty()) watch->currentUrl = watch->nextUrl;
      watch->nextUrl.clear();
      watch->status = StatusOfLine(data, length);
    } else if (watch->status >= 300 && watch->status < 400 &&
               StartsWithIgnoreCase(line, "location:")) {
      const std::string location = Trimmed(data + 9, length - 9);
      watch->nextUrl = PermittedTarget(watch->currentUrl, location);
      if (watch->nextUrl.empty()) {
        watch->refusedRedirect = true;
        return 0;  // aborts before libcurl follows
      }
    }
  }
  ResponseSink sink =
      watch->request->headerSink ? watch->request->headerSink : &PlainAppend;
  return sink(data, size, count, watch->target);
}

void SetTimeouts(OptionSetter& set, const HttpRequest& request) {
  const AppliedTimeouts applied = TimeoutsOf(request);
  if (applied.connectMs > 0) {
    SKYQUILL_SET(set, CURLOPT_CONNECTTIMEOUT_MS, applied.connectMs);
  }
  if (applied.totalMs > 0) {
    SKYQUILL_SET(set, CURLOPT_TIMEOUT_MS, applied.totalMs);
  }
  // Kept connections skip the connect time-out: without this a silent
  // service holds a call until the total one.
  SKYQUILL_SET(set, CURLOPT_LOW_SPEED_LIMIT, 1L);
  SKYQUILL_SET(set, CURLOPT_LOW_SPEED_TIME, applied.stallS);
}

void SetProxy(OptionSetter& set, const HttpRequest& request) {
  std::string proxy;
  if (request.proxy == ProxyChoice::kSystem) {
    IEProxyHelper* helper = IEProxyHelper::GetInstance();
    // A copy taken under the helper's lock: another thread's discovery may
    // replace the text while this request is being set up.
    if (helper != nullptr && helper->GetDefaultIEProxy()) {
      proxy = helper->GetProxyAddress();
    }
  }
  if (proxy.empty()) {
    // Direct means direct: libcurl would otherwise fall back to the proxy
    // environment variables on its own.
    SKYQUILL_SET(set, CURLOPT_PROXY, "");
    return;
  }
  // A proxy with a scheme (SOCKS) is typed by that scheme; only a bare
  // "host:port" is an HTTP proxy.
  if (proxy.find("://") == std::string::npos) {
    SKYQUILL_SET(set, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  SKYQUILL_SET(set, CURLOPT_PROXY, proxy.c_str());
}

void SetBody(OptionSetter& set, const HttpRequest& request, uint64_t length,
             BodyReader* reader) {
  SKYQUILL_SET(set, CURLOPT_POST, 1L);
  SKYQUILL_SET(set, CURLOPT_POSTFIELDSIZE_LARGE,
               static_cast<curl_off_t>(length));
  if (request.body.size() <= 1) {
    // One piece goes out from where it is; an empty body as empty text.
    const char* bytes = request.body.empty() || request.body[0].data == nullptr
                            ? ""
                            : request.body[0].data;
    SKYQUILL_SET(set, CURLOPT_POSTFIELDS, bytes);
    return;
  }
  reader->pieces = &request.body;
  SKYQUILL_SET(set, CURLOPT_READFUNCTION, &ReadBody);
  SKYQUILL_SET(set, CURLOPT_READDATA, reader);
  SKYQUILL_SET(set, CURLOPT_SEEKFUNCTION, &SeekBody);
  SKYQUILL_SET(set, CURLOPT_SEEKDATA, reader);
  SKYQUILL_SET(set, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
}

void LogTransferFailure(CURLcode rc, const HeaderWatch& watch,
                        const std::string& tag) {
  const std::string reason = std::to_string(rc) + ": " + curl_easy_strerror(rc);
  if (rc == CURLE_FILESIZE_EXCEEDED) {
    // The body's bound when libcurl saw a longer one announced, too.
    const std::string part = watch.headerTooLarge ? "header" : "body";
    const uint64_t bound =
        watch.headerTooLarge ? kMaxHeaderBytes : watch.request->maxBodyBytes;
    LogError("answer " + part + " above " + std::to_string(bound) +
                 " bytes refused, curl code " + reason,
             tag);
    return;
  }
  const char* what = watch.refusedRedirect
                         ? "redirect to another origin refused"
                     : watch.refusedResend
                         ? "connection closed before an answer, not sent again"
                         : "request failed";
  LogError(std::string(what) + ", curl code " + reason, tag);
}

// What one transfer's options point at; it outlives the handle's use of
// them.
struct Transfer {
  Transfer(const HttpRequest& request, uint64_t length,
           std::string& responseBody, std::string& responseHeader)
      : request(request),
        length(length),
        responseBody(responseBody),
        // libcurl asks for "100 Continue" before a body above 1 MiB: a
        // round trip per large upload, and a second's wait on a service
        // that ignores it. An empty Expect line sends no Expect at all.
        headers(NewHeaderList(
            request.headerLines,
            request.method == HttpMethod::kPost ? "Expect:" : nullptr)) {
    watch.request = &request;
    watch.target = &responseHeader;
    watch.currentUrl = request.url;
  }

  const HttpRequest& request;
  const uint64_t length;  // of the body, for a POST
  std::string& responseBody;
  CurlHeaderList headers;
  BodyReader reader;
  HeaderWatch watch;
};

// The request's body sink behind the body's bound.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  HeaderWatch& watch = transfer->watch;
  const size_t length = size * count;
  if (length > transfer->request.maxBodyBytes - watch.bodyBytes) {
    watch.bodyTooLarge = true;
    return 0;  // libcurl's write error, told apart in RunTransfer
  }
  watch.bodyBytes += length;
  ResponseSink sink =
      transfer->request.bodySink ? transfer->request.bodySink : &PlainAppend;
  return sink(data, size, count, &transfer->responseBody);
}

// Sets every option the request asks for on `h`. The first refusal ends
// it, with its code and the setter's record.
CURLcode ApplyOptions(CURL* h, CURLSH* share, Transfer& transfer) {
  const HttpRequest& request = transfer.request;
  OptionSetter set(h, request.logTag);
  if (share != nullptr) SKYQUILL_SET(set, CURLOPT_SHARE, share);
  SKYQUILL_SET(set, CURLOPT_MAXCONNECTS, kMaxKeptConnections);
  SKYQUILL_SET(set, CURLOPT_URL, request.url.c_str());
  if (request.httpsOnly) {
    // Tokens, codes and secrets travel with these requests: never over
    // plain HTTP, not even after a redirect.
    SKYQUILL_SET(set, CURLOPT_PROTOCOLS_STR, "https");
    SKYQUILL_SET(set, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.method == HttpMethod::kPost) {
    SetBody(set, request, transfer.length, &transfer.reader);
  } else {
    SKYQUILL_SET(set, CURLOPT_HTTPGET, 1L);
  }
  if (!transfer.headers &&
      (!request.headerLines.empty() || request.method == HttpMethod::kPost)) {
    LogTransferFailure(CURLE_OUT_OF_MEMORY, transfer.watch, request.logTag);
    return CURLE_OUT_OF_MEMORY;
  }
  if (transfer.headers) {
    SKYQUILL_SET(set, CURLOPT_HTTPHEADER, transfer.headers.get());
  }
  SKYQUILL_SET(set, CURLOPT_WRITEFUNCTION, &WriteBody);
  SKYQUILL_SET(set, CURLOPT_WRITEDATA, &transfer);
  // An announced length past the bound fails before a body byte is read.
  SKYQUILL_SET(
      set, CURLOPT_MAXFILESIZE_LARGE,
      static_cast<curl_off_t>(std::min<uint64_t>(
          request.maxBodyBytes, std::numeric_limits<curl_off_t>::max())));
  SKYQUILL_SET(set, CURLOPT_HEADERFUNCTION, &WatchHeader);
  SKYQUILL_SET(set, CURLOPT_HEADERDATA, &transfer.watch);
  SKYQUILL_SET(set, CURLOPT_PREREQFUNCTION, &BeforeRequest);
  SKYQUILL_SET(set, CURLOPT_PREREQDATA, &transfer.watch);
  SKYQUILL_SET(set, CURLOPT_OPENSOCKETFUNCTION, &OpenPrivateSocket);
  SKYQUILL_SET(set, CURLOPT_CLOSESOCKETFUNCTION, &ClosePrivateSocket);
  // The host is multi-threaded: time-outs and name resolution must not use
  // signals.
  SKYQUILL_SET(set, CURLOPT_NOSIGNAL, 1L);
  if (request.anyHttpAuth) {
    SKYQUILL_SET(set, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  }
  if (!request.cookieFile.empty()) {
    SKYQUILL_SET(set, CURLOPT_COOKIEFILE, request.cookieFile.c_str());
    SKYQUILL_SET(set, CURLOPT_COOKIEJAR, request.cookieFile.c_str());
  }
  if (request.maxRedirects > 0) {
    SKYQUILL_SET(set, CURLOPT_FOLLOWLOCATION, 1L);
    SKYQUILL_SET(set, CURLOPT_MAXREDIRS, request.maxRedirects);
  }
  if (request.autoReferer) SKYQUILL_SET(set, CURLOPT_AUTOREFERER, 1L);
  SetProxy(set, request);
  SKYQUILL_SET(set, CURLOPT_SSL_VERIFYPEER, 1L);
  SKYQUILL_SET(set, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.tls12OrLater) {
    SKYQUILL_SET(set, CURLOPT_SSLVERSION,
                 static_cast<long>(CURL_SSLVERSION_TLSv1_2 |
                                   CURL_SSLVERSION_MAX_DEFAULT));
  }
  if (request.http11) {
    // The header texts are HTTP/1.1 texts; Debian's libcurl would offer h2.
    SKYQUILL_SET(set, CURLOPT_HTTP_VERSION,
                 static_cast<long>(CURL_HTTP_VERSION_1_1));
  }
  if (request.trust == Trust::kCaFile) {
    SKYQUILL_SET(set, CURLOPT_CAINFO, request.caFile.c_str());
  }
  SetTimeouts(set, request);
  if (request.freshConnection) SKYQUILL_SET(set, CURLOPT_FRESH_CONNECT, 1L);
  return set.Failed();
}

// Performs the transfer whose options are set and counts the connections
// it opened; a failure leaves its one record.
HttpOutcome RunTransfer(CURL* h, Transfer& transfer) {
  HttpOutcome outcome;
  CURLcode rc = PerformOnLiveConnection(h, &transfer.watch.closedByPeer);
  if (rc == CURLE_WRITE_ERROR &&
      (transfer.watch.headerTooLarge || transfer.watch.bodyTooLarge)) {
    rc = CURLE_FILESIZE_EXCEEDED;
  }
  long connects = 0;
  if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK &&
      connects > 0) {
    g_connectionsOpened += static_cast<uint64_t>(connects);
  }
  if (rc == CURLE_OK) {
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  } else {
    LogTransferFailure(rc, transfer.watch, transfer.request.logTag);
  }
  outcome.code = rc;
  return outcome;
}

}  // namespace

AppliedTimeouts TimeoutsOf(const HttpRequest& request) {
  const long divisor = std::max(1L, g_timeoutDivisor.load());
  auto scaledMs = [divisor](long seconds) {
    return seconds > 0 ? std::max(1L, seconds * 1000 / divisor) : 0L;
  };
  AppliedTimeouts applied;
  applied.connectMs = scaledMs(request.connectTimeoutS);
  applied.totalMs = scaledMs(request.totalTimeoutS);
  // libcurl counts this one in whole seconds.
  applied.stallS = std::max(1L, kStallTimeoutS / divisor);
  return applied;
}

bool BodyLength(const std::vector<BodyPiece>& body, uint64_t* length) {
  constexpr auto kLimit =
      static_cast<uint64_t>(std::numeric_limits<curl_off_t>::max());
  uint64_t sum = 0;
  for (const BodyPiece& piece : body) {
    if (piece.size > kLimit - sum) return false;
    sum += piece.size;
  }
  *length = sum;
  return true;
}

HttpOutcome Perform(const HttpRequest& request, std::string& responseBody,
                    std::string& responseHeader) {
  if (const RequestObserver observer = g_requestObserver.load()) {
    observer(request);
  }
  HttpOutcome outcome;
  uint64_t length = 0;
  if (request.method == HttpMethod::kPost &&
      !BodyLength(request.body, &length)) {
    outcome.code = CURLE_BAD_FUNCTION_ARGUMENT;
    LogError("body length does not fit, curl code " +
                 std::to_string(outcome.code) + ": " +
                 curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT),
             request.logTag);
    return outcome;
  }
  if (!request.cookieFile.empty()) {
    // libcurl saves no cookie into a folder that is not there.
    platform::CreateFolderOfFile(request.cookieFile);
  }

  // Declared before the handle so that both outlive it; the share is
  // released only after the handle has left it.
  const std::shared_ptr<Share> share = AcquireShare();
  Transfer transfer(request, length, responseBody, responseHeader);
  CurlHandle curl = NewCurlHandle();
  if (!curl) {
    outcome.code = CURLE_FAILED_INIT;
    LogTransferFailure(CURLE_FAILED_INIT, transfer.watch, request.logTag);
    return outcome;
  }
  outcome.code =
      ApplyOptions(curl.get(), share ? share->handle : nullptr, transfer);
  if (outcome.code != CURLE_OK) return outcome;
  return RunTransfer(curl.get(), transfer);
}

uint64_t ConnectionsOpened() { return g_connectionsOpened.load(); }

void SetTimeoutDivisorForTesting(long divisor) {
  g_timeoutDivisor = std::max(1L, divisor);
}

void SetRequestObserverForTesting(RequestObserver observer) {
  g_requestObserver = observer;
}

}  // namespace skyquill::transport
