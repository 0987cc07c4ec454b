// SPDX-License-Identifier: Apache-2.0
// The stand-in's sign-in over HTTPS with libcurl, certificate checks on.
#include "authorization_code.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <random>

#include <curl/curl.h>

namespace lumo {
namespace {

// Collects both body and headers. libcurl takes any return value other than the number of bytes
// passed in as an error and aborts the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

std::string RandomState() {
  std::random_device device;
  // Two 32-bit values at eight hex digits each, plus the terminating zero: 17 bytes.
  char text[17];
  std::snprintf(text, sizeof(text), "%08x%08x", device(), device());
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FormEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would be invalid for isalnum and would give a wrong index
  // into kHex. "a b/" becomes "a%20b%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string PercentDecode(const std::string& text) {
  // "+" stays itself: a code is no form text, and may hold one.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape counts only with two hex digits after it: "%2F" gives 2 * 16 + 15 = 47, which is
    // "/", while "%4" at the end or "%zz" is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 +
                                      HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The first pair with the name wins, and "value" is left alone when none matches. Pairs are split
// before decoding, so an escaped "&" or "=" stays part of its value: in "/cb?code=a%26b&state=7#x"
// the code is "a&b".
bool QueryValue(const std::string& url, const std::string& name,
                std::string& value) {
  const size_t query = url.find('?');
  if (query == std::string::npos) return false;
  const size_t end = url.find('#', query);
  const std::string pairs =
      url.substr(query + 1, end == std::string::npos ? std::string::npos
                                                     : end - query - 1);
  size_t start = 0;
  // The last pair sets start to size + 1, which ends the loop.
  while (start <= pairs.size()) {
    size_t stop = pairs.find('&', start);
    if (stop == std::string::npos) stop = pairs.size();
    const std::string pair = pairs.substr(start, stop - start);
    const size_t equals = pair.find('=');
    // Without "=", equals is npos and substr takes the whole pair as the name; the value is then
    // empty.
    if (PercentDecode(pair.substr(0, equals)) == name) {
      value = equals == std::string::npos
                  ? std::string()
                  : PercentDecode(pair.substr(equals + 1));
      return true;
    }
    start = stop + 1;
  }
  return false;
}

std::string LocationHeader(const std::string& headers) {
  size_t start = 0;
  while (start < headers.size()) {
    size_t stop = headers.find('\n', start);
    if (stop == std::string::npos) stop = headers.size();
    std::string line = headers.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The status line has no colon in its usual form, "HTTP/1.1 302 Found", and is passed over.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Header names are case-insensitive, and HTTP/2 sends them in lower case.
      for (char& c : name) c = static_cast<char>(std::tolower(c));
      if (name == "location") {
        const size_t value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
      }
    }
    start = stop + 1;
  }
  return {};
}

// The caller logs "failure", so its texts hold just fixed words, a curl result or an HTTP status,
// not the code or the state.
bool RequestAuthorizationCode(const AccountConfig& config,
                              const std::string& clientId,
                              const std::string& scope, std::string& code,
                              std::string& failure) {
  if (config.authorizeUrl.empty()) {
    failure = "no authorizeUrl";
    return false;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           &curl_easy_cleanup);
  if (!curl) {
    failure = "no libcurl handle";
    return false;
  }
  // Sent with the request and compared with the redirect's state below, which ties the answer to
  // this request.
  const std::string state = RandomState();
  const std::string form =
      "response_type=code&client_id=" + FormEncode(clientId) +
      "&scope=" + FormEncode(scope) + "&state=" + FormEncode(state);
  std::string body;
  std::string headers;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, config.authorizeUrl.c_str());
  // Any other scheme in authorizeUrl makes the transfer fail, so the password does not go out over
  // plain HTTP.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  // Makes the request a POST. libcurl keeps just the pointer, so "form" must live until
  // curl_easy_perform has returned.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(handle, CURLOPT_USERNAME, config.user.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, config.password.c_str());
  curl_easy_setopt(handle, CURLOPT_CAINFO, config.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // The service talks to its own cloud directly, whatever proxy the
  // environment names.
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  // Requests run on delivery threads, and signals, which libcurl may otherwise use for timeouts,
  // do not suit a multithreaded process.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Ten seconds for the whole transfer, so an unresponsive cloud ends in a failure, not in a
  // hanging thread.
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Append);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headers);

  // libcurl does not follow redirects unless told to, so the 302 itself arrives here and its
  // Location can be read.
  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    failure = std::string("curl ") + std::to_string(result);
    return false;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  const std::string location = LocationHeader(headers);
  std::string returnedState;
  // A 302 without a Location is reported as "status 302".
  if (status != 302 || location.empty()) {
    failure = "status " + std::to_string(status);
    return false;
  }
  if (!QueryValue(location, "state", returnedState) || returnedState != state) {
    failure = "state mismatch";
    return false;
  }
  // A code that is present but empty counts as missing.
  if (!QueryValue(location, "code", code) || code.empty()) {
    failure = "no code in the redirect";
    return false;
  }
  return true;
}

}  // namespace lumo
