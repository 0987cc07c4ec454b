// SPDX-License-Identifier: Apache-2.0
// The library's one HTTPS request path: a plain description of a request
// (what each named request sets) and the one perform that carries it out over
// libcurl, on connections kept per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace skyquill::transport {

enum class HttpMethod { kGet, kPost };

// Where the server certificate's chain must end.
enum class Trust {
  kSystemStore,  // libcurl's default CA store
  kCaFile,       // only the certificates of `caFile`
};

enum class ProxyChoice {
  kNone,    // direct, whatever the environment names
  kSystem,  // the interactive user's proxy, when discovery finds one
};

// A piece of the body in the caller's memory; it must outlive the perform.
struct BodyPiece {
  const char* data = nullptr;
  uint64_t size = 0;
};

// libcurl's write and header callback signature; `target` is the
// std::string the response part goes to.
using ResponseSink = size_t (*)(void* data, size_t size, size_t count,
                                void* target);

// The JSON answers of the token and print requests need a few hundred
// bytes; this leaves them a hundred times that.
inline constexpr uint64_t kDefaultMaxBodyBytes = 64 * 1024;
// All header lines of one transfer's answers (redirects included) together.
inline constexpr uint64_t kMaxHeaderBytes = 64 * 1024;

struct HttpRequest {
  HttpMethod method = HttpMethod::kPost;
  std::string url;
  // Complete lines, sent in this order after libcurl's own.
  std::vector<std::string> headerLines;
  // Sent in turn, with their summed length announced; never chunked.
  std::vector<BodyPiece> body;

  Trust trust = Trust::kSystemStore;
  std::string caFile;  // for Trust::kCaFile; empty fails the check
  ProxyChoice proxy = ProxyChoice::kNone;

  // Seconds; 0 leaves libcurl's default (connect) or no bound (total).
  long connectTimeoutS = 0;
  long totalTimeoutS = 0;

  // 0: redirects are not followed.
  long maxRedirects = 0;
  // A redirect to another scheme, host or port ends the transfer before
  // anything goes there.
  bool sameOriginRedirectsOnly = false;
  bool autoReferer = false;

  // Read before and written after the transfer; empty for no cookies.
  std::string cookieFile;
  bool anyHttpAuth = false;

  // Always set by the named requests; fields so a test can see them.
  bool tls12OrLater = true;
  bool http11 = true;
  bool httpsOnly = true;

  // Opens a new connection even when a kept one would do.
  bool freshConnection = false;

  // Most bytes of answer body kept; past it (or when a longer one is
  // announced) the transfer fails with libcurl's code 63, so a service
  // cannot make the host hold what it sends without end.
  uint64_t maxBodyBytes = kDefaultMaxBodyBytes;

  ResponseSink bodySink = nullptr;    // null: plain append
  ResponseSink headerSink = nullptr;  // null: plain append
  // Tag of the failure records: the named request's qualified name.
  std::string logTag;
};

struct HttpOutcome {
  int32_t code = 0;  // libcurl's result; 2 when no handle could be made
  long status = 0;   // the last response's HTTP status; 0 when none
};

// Carries `request` out. Both texts are appended to, the body up to
// `request.maxBodyBytes` and the header up to kMaxHeaderBytes (past either
// the transfer ends with code 63). A refused option or a failed transfer
// leaves one level-4 record with libcurl's code and message under the
// request's tag; never a header value or a body byte.
HttpOutcome Perform(const HttpRequest& request, std::string& responseBody,
                    std::string& responseHeader);

// A transfer that moves no byte for this long fails (libcurl's code 28),
// on a fresh connection or a kept one.
inline constexpr long kStallTimeoutS = 60;

// The time-outs a perform applies to `request`: its own, and the stall
// bound, each divided by the test divisor. 0: none (connect: libcurl's).
struct AppliedTimeouts {
  long connectMs = 0;
  long totalMs = 0;
  long stallS = 0;  // at least 1
};
AppliedTimeouts TimeoutsOf(const HttpRequest& request);

// Summed length of the pieces; false when it does not fit 63 bits.
bool BodyLength(const std::vector<BodyPiece>& body, uint64_t* length);

// Appends size * count bytes to the std::string at `target`. Without a
// target or data it returns -1, and 0 when the append fails: either makes
// libcurl abort with its write error, and no exception unwinds through it.
size_t AppendToText(const void* data, size_t size, size_t count, void* target);

// Closes the kept connections no request is using; later requests open new
// ones. Safe from any thread.
void CloseIdleConnections();

// Connections opened by performs so far in this process (test and
// benchmark figure).
uint64_t ConnectionsOpened();

// Test-only: every time-out is applied divided by `divisor` (1 restores the
// real values), so a test of a 10 s bound need not wait 10 s.
void SetTimeoutDivisorForTesting(long divisor);

// Test-only: `observer` is shown every request Perform is handed, before any
// of it is sent, on the performing thread; null removes it. Lets a test see
// the settings a caller chose, where they are not the caller's arguments.
using RequestObserver = void (*)(const HttpRequest& request);
void SetRequestObserverForTesting(RequestObserver observer);

}  // namespace skyquill::transport
