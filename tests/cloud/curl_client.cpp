// SPDX-License-Identifier: Apache-2.0
// One easy handle per request; verification always on.
#include "curl_client.h"

#include <strings.h>

#include <memory>
#include <sstream>

namespace skyquill::test {
namespace {

// Serves as both body and header callback. libcurl takes any return value other than the number of
// bytes offered as an error and ends the transfer. The explicit length keeps NUL bytes.
size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

// Compares names without regard to case. For "Location", the line "Location: /a" has its colon at
// index 8, and the rest loses its leading spaces to give "/a". After a followed redirect, headers
// holds the lines of both responses, so the first one's value wins.
std::string CurlResult::Header(const std::string& name) const {
  std::istringstream in(headers);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length test comes first and keeps the index inside the line.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  return {};
}

std::string CurlResult::Shown() const {
  if (body.find("access_token") != std::string::npos) {
    return "(body withheld: it holds an access token)";
  }
  return body;
}

// Failures are reported in result.code, with status still 0 when no response arrived.
CurlResult Perform(const CurlRequest& request) {
  CurlResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                           &curl_easy_cleanup);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      nullptr, &curl_slist_free_all);
  if (!curl) {
    result.code = CURLE_FAILED_INIT;
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = "";
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which matters in a program with threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
  }
  if (request.oldTls) {
    curl_easy_setopt(h, CURLOPT_SSLVERSION,
                     CURL_SSLVERSION_TLSv1_0 | CURL_SSLVERSION_MAX_TLSv1_1);
    // OpenSSL's newer releases refuse TLS 1.0 and 1.1 above security level 0, so the version range
    // alone would not get them offered.
    curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
  } else {
    curl_easy_setopt(h, CURLOPT_SSLVERSION,
                     CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_DEFAULT);
  }
  if (request.followRedirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // A second redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 1L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (!request.userPassword.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERPWD, request.userPassword.c_str());
  }
  for (const auto& line : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) {
      result.code = CURLE_OUT_OF_MEMORY;
      return result;
    }
    // After the first line, next is the same list head that headers already owns. A reset without
    // the release would free the list just extended.
    headers.release();
    headers.reset(next);
  }
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // With the size given, a body holding NUL bytes is sent whole. libcurl does not copy the data
    // of POSTFIELDS, so request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    // Changes only the method word; request.body is not sent.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &result.headers);
  result.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  result.error = errorBuffer;
  return result;
}

}  // namespace skyquill::test
