// The print service's request runner: one HTTPS POST per call through the
// system proxy, bytes in and out, the HTTP status left to the caller.
#include "transport/http_req_tool.h"

#include <curl/curl.h>

#include "common/log_record.h"
#include "transport/curl_support.h"

namespace skyquill::transport {
namespace {

// The whole exchange, upload of a large print file included.
constexpr long kTimeoutSeconds = 2000;

}  // namespace

int32_t HttpReqTool::PostRequest(const std::string& url,
                                 const std::string& body,
                                 const std::vector<std::string>& headerLines,
                                 std::string& responseBody,
                                 std::string& responseHeader) {
  CurlHandle curl = NewCurlHandle();
  if (!curl) return CURLE_FAILED_INIT;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // A bearer token travels with every request: never over plain HTTP, not
  // even after a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // Counted, so zero bytes inside a print file go out too.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpReqTool::OnWriteData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &responseBody);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpReqTool::OnWriteData);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &responseHeader);
  CurlHeaderList headers(BuildHeaderList(headerLines), &curl_slist_free_all);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  SetProxyOption(h);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  // The host is multi-threaded: time-outs and name resolution must not use
  // signals.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  return curl_easy_perform(h);
}

size_t HttpReqTool::OnWriteData(void* data, size_t size, size_t count,
                                void* target) {
  if (!target || !data) {
    LogInfo("fail init memory", "HttpReqTool::OnWriteData");
  }
  return AppendToText(data, size, count, target);
}

curl_slist* HttpReqTool::BuildHeaderList(
    const std::vector<std::string>& lines) {
  return NewHeaderList(lines).release();
}

void HttpReqTool::SetProxyOption(void* curl) {
  ApplySystemProxy(static_cast<CURL*>(curl));
}

}  // namespace skyquill::transport
