// SPDX-License-Identifier: Apache-2.0
// HTTP/1.1 message pieces of the services: the answer a handler gives and
// the strict reader of a request head.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fault.h"
#include "recorded_request.h"

namespace skyquill::cloud {

struct HttpResponse {
  // How the answer leaves: whole, not at all (connection closed), cut off
  // halfway through the body with the full length announced, as
  // `fillerBytes` bytes made while they are sent (0: chunked without end),
  // or stopped after the head or halfway with the connection held open and
  // silent.
  enum class Delivery {
    kWhole,
    kClose,
    kTruncate,
    kFiller,
    kStallAfterHead,
    kStallMidBody
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Delivery delivery = Delivery::kWhole;
  uint64_t fillerBytes = 0;
  bool fillerInHeader = false;  // header lines without end, no body
  // After a whole answer the connection stays open (no "Connection:
  // close"), but closes in `closeStyle` once it has been idle this long.
  std::optional<std::chrono::milliseconds> closeWhenIdle;
  CloseStyle closeStyle = CloseStyle::kCloseNotify;

  static HttpResponse Json(int status, const nlohmann::json& body);
  // {"error": {"code": status, "message": message}}: no member a client
  // could mistake for a success answer.
  static HttpResponse Error(int status, const std::string& message);
  // The OAuth form: {"error": code, "error_description": description}.
  static HttpResponse OAuthError(int status, const std::string& code,
                                 const std::string& description);
};

const char* ReasonPhrase(int status);

// `text` with every byte that does not belong to a well-formed UTF-8
// sequence written as "\xNN", so request bytes quoted in a message always
// make valid JSON.
std::string QuotableText(std::string_view text);

// Appends `byte` as "\xNN" (upper-case hex digits).
void AppendHexEscape(unsigned char byte, std::string* out);

// Status line and header lines (with Content-Length, and Connection: close
// when `close`), ending with the empty line. A filler answer that never
// ends is announced chunked instead.
std::string ResponseHead(const HttpResponse& response, uint64_t contentLength,
                         bool close);

// Reads a request head (request line and header lines, each ending in
// CR LF, up to and including the empty line) into method, target, version
// and header lines. Refuses bare LF, obsolete line folding, a method or
// header name with bytes outside the token set (a zero byte included), and a
// version other than HTTP/1.1.
bool ParseRequestHead(const std::string& head, RecordedRequest* request,
                      std::string* error);

// How the body of a parsed request head is framed.
struct BodyFraming {
  size_t length = 0;            // from Content-Length; 0 without one
  bool close = false;           // "Connection: close"
  bool expectContinue = false;  // "Expect: 100-continue"
};

// Reads the framing headers of `request`: at most one decimal
// Content-Length up to `maxBodyBytes`, no Transfer-Encoding, exactly one
// Host. `framing->close` is set even when the head is refused.
bool ParseBodyFraming(const RecordedRequest& request, size_t maxBodyBytes,
                      BodyFraming* framing, std::string* error);

}  // namespace skyquill::cloud
