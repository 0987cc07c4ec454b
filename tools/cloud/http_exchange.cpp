// SPDX-License-Identifier: Apache-2.0
// Request heads in, response heads out.
#include "http_exchange.h"

#include <strings.h>

#include <cstring>

namespace skyquill::cloud {
namespace {

// Reads the heads of HTTP/1.1 requests and builds the heads and JSON bodies of answers.
// ParseRequestHead comes first and splits a head into checked lines; ParseBodyFraming then works
// from the stored header lines and finds how long the body is. On the way out, Json, Error and
// OAuthError fill an HttpResponse, and ResponseHead turns its status and headers into text. No
// state is kept between calls, and the two parsers refuse by returning false with a message.
bool IsTokenChar(unsigned char c) {
  // strchr finds the terminating zero too, so a zero byte is ruled out first.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z') ||
         (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Length of the well-formed UTF-8 sequence at `text[i]`, 0 when there is
// none (overlong forms, surrogates and code points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  // Past the end this gives 0, which lies outside the continuation ranges below, so a sequence cut
  // off by the end of the text fails without a length test of its own.
  auto at = [&](size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  auto in = [](unsigned char c, unsigned char lo, unsigned char hi) {
    return c >= lo && c <= hi;
  };
  unsigned char c = at(0);
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
  if (in(c, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    // After E0 a second byte below A0 would be overlong, and after ED one above 9F would make a
    // surrogate: E0 80 80 and ED A0 80 both give 0.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    // The same for four bytes: F0 needs at least 90 to avoid an overlong form, and F4 at most 8F,
    // since F4 8F BF BF is U+10FFFF.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

// Value of the header `name`, counting how many lines carry it.
std::string HeaderValue(const RecordedRequest& request, const char* name,
                        int* count) {
  *count = 0;
  std::string value;
  size_t len = std::strlen(name);
  for (const auto& line : request.headerLines) {
    // The size test must come first, as it makes line[len] readable. The colon right behind the
    // name keeps "Host" from matching "Hostname: x"; case is ignored.
    if (line.size() > len && line[len] == ':' &&
        ::strncasecmp(line.data(), name, len) == 0) {
      // The value is fetched once, at the first match. Further lines only raise the count, by
      // which the caller can refuse duplicates.
      if (++*count == 1) value = request.Header(name);
    }
  }
  return value;
}

}  // namespace

void AppendHexEscape(unsigned char byte, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += kHex[byte >> 4];
  *out += kHex[byte & 0xF];
}

std::string QuotableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8SequenceLength(text, i);
    // Only one byte is escaped before decoding resumes at the next, so a broken sequence does not
    // swallow good text behind it: the bytes C3 41 become "\xC3" followed by "A".
    if (n == 0) {
      AppendHexEscape(static_cast<unsigned char>(text[i]), &out);
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

HttpResponse HttpResponse::Json(int status, const nlohmann::json& body) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json; charset=UTF-8");
  // Replacing rather than throwing: a byte that is not UTF-8 must never
  // turn an answer into an abort.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

HttpResponse HttpResponse::Error(int status, const std::string& message) {
  return Json(
      status,
      {{"error", {{"code", status}, {"message", QuotableText(message)}}}});
}

HttpResponse HttpResponse::OAuthError(int status, const std::string& code,
                                      const std::string& description) {
  HttpResponse r =
      Json(status, {{"error", QuotableText(code)},
                    {"error_description", QuotableText(description)}});
  // Tells caches not to keep the answer.
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // A status without an entry still gets a phrase, so the result is never null.
    default:
      return "Status";
  }
}

// The length comes from the caller and not from response.body, so the announced length can differ
// from the bytes held there, as a truncated or filler answer needs.
std::string ResponseHead(const HttpResponse& response, uint64_t contentLength,
                         bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     ReasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
  }
  // The two framings exclude each other: an endless filler has no length to announce, and
  // contentLength is ignored for it.
  if (response.delivery == HttpResponse::Delivery::kFiller &&
      response.fillerBytes == 0) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  }
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

bool ParseRequestHead(const std::string& head, RecordedRequest* request,
                      std::string* error) {
  size_t pos = 0;
  std::vector<std::string> lines;
  // For "GET / HTTP/1.1" CR LF CR LF the first LF is at 15, giving a line of 14 characters and pos
  // 16. The next LF is at 17, giving an empty line that ends the loop.
  while (pos < head.size()) {
    size_t lf = head.find('\n', pos);
    if (lf == std::string::npos) {
      *error = "request head byte offset " + std::to_string(pos) +
               ": line without CR LF";
      return false;
    }
    // The lf == pos test comes first, because head[lf - 1] would then belong to the line before
    // or, at 0, lie outside the string.
    if (lf == pos || head[lf - 1] != '\r') {
      *error = "request head byte offset " + std::to_string(lf) +
               ": bare LF; lines must end with CR LF";
      return false;
    }
    std::string line = head.substr(pos, lf - 1 - pos);
    if (line.find('\r') != std::string::npos) {
      *error = "request head byte offset " +
               std::to_string(pos + line.find('\r')) + ": stray CR";
      return false;
    }
    pos = lf + 1;
    if (line.empty()) break;
    lines.push_back(std::move(line));
  }
  if (lines.empty()) {
    *error = "empty request";
    return false;
  }
  const std::string& requestLine = lines[0];
  size_t sp1 = requestLine.find(' ');
  // A missing first space is passed on as npos; searching from npos + 1 would wrap to 0 and start
  // over.
  size_t sp2 = sp1 == std::string::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos ||
      requestLine.find(' ', sp2 + 1) != std::string::npos || sp1 == 0 ||
      sp2 == sp1 + 1) {
    *error = "request line must be \"METHOD target HTTP/1.1\"";
    return false;
  }
  // The parts are stored before they are checked, so after a false return the request may hold
  // refused values.
  request->method = requestLine.substr(0, sp1);
  request->target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  request->version = requestLine.substr(sp2 + 1);
  for (unsigned char c : request->method) {
    if (!IsTokenChar(c)) {
      *error = "request line: method is not a token";
      return false;
    }
  }
  if (request->target.empty() || request->target[0] != '/') {
    *error = "request line: target must begin with \"/\"";
    return false;
  }
  for (unsigned char c : request->target) {
    if (c <= 0x20 || c >= 0x7F) {
      *error = "request line: target holds a byte that must be encoded";
      return false;
    }
  }
  if (request->version != "HTTP/1.1") {
    *error = "request line: only HTTP/1.1 is served";
    return false;
  }
  request->headerLines.assign(lines.begin() + 1, lines.end());
  for (size_t i = 0; i < request->headerLines.size(); ++i) {
    const std::string& line = request->headerLines[i];
    // line[0] exists, since the loop above stops at an empty line and does not store it.
    if (line[0] == ' ' || line[0] == '\t') {
      *error =
          "header line " + std::to_string(i + 1) + ": obsolete line folding";
      return false;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
      *error = "header line " + std::to_string(i + 1) + ": no \"name:\"";
      return false;
    }
    for (size_t k = 0; k < colon; ++k) {
      // A blank before the colon fails here too ("Host : x"). HeaderValue relies on this when it
      // expects the colon directly behind the name.
      if (!IsTokenChar(static_cast<unsigned char>(line[k]))) {
        *error = "header line " + std::to_string(i + 1) +
                 ": header name holds byte " + std::to_string(k) +
                 " outside the token set";
        return false;
      }
    }
  }
  return true;
}

bool ParseBodyFraming(const RecordedRequest& request, size_t maxBodyBytes,
                      BodyFraming* framing, std::string* error) {
  *framing = BodyFraming();
  // Shared by the lookups below. Each one overwrites it, so it has to be tested before the next
  // call.
  int count = 0;
  std::string connection = HeaderValue(request, "Connection", &count);
  // Decided before the first refusal, so that the caller knows whether to close even after an
  // error. The whole value must be "close", in either case.
  framing->close = ::strcasecmp(connection.c_str(), "close") == 0;
  std::string expect = HeaderValue(request, "Expect", &count);
  framing->expectContinue = ::strcasecmp(expect.c_str(), "100-continue") == 0;
  std::string te = HeaderValue(request, "Transfer-Encoding", &count);
  if (!te.empty()) {
    *error =
        "header Transfer-Encoding is not accepted; send the body with "
        "Content-Length";
    return false;
  }
  std::string cl = HeaderValue(request, "Content-Length", &count);
  if (count > 1) {
    *error = "more than one Content-Length header";
    return false;
  }
  if (count == 1) {
    // Twelve digits at most keep the value within 64 bits, so std::stoull cannot throw. The digit
    // test also rules out signs and blanks, which it would accept.
    bool digits = !cl.empty() && cl.size() <= 12 &&
                  cl.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) {
      *error = "header Content-Length is not a decimal number";
      return false;
    }
    framing->length = static_cast<size_t>(std::stoull(cl));
    if (framing->length > maxBodyBytes) {
      *error = "body longer than " + std::to_string(maxBodyBytes) + " bytes";
      return false;
    }
  }
  // Only the count matters here; the value is dropped.
  HeaderValue(request, "Host", &count);
  if (count != 1) {
    *error = "exactly one Host header is required";
    return false;
  }
  return true;
}

}  // namespace skyquill::cloud
