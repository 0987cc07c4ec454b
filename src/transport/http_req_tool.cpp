// The print service's request runner: one HTTPS POST per call through the
// system proxy, bytes in and out, the HTTP status left to the caller.
#include "transport/http_req_tool.h"

#include <curl/curl.h>

#include <memory>

#include "api/log_record.h"
#include "skyquill/skyquill.h"

namespace skyquill::transport {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The whole exchange, upload of a large print file included.
constexpr long kTimeoutSeconds = 2000;

}  // namespace

int32_t HttpReqTool::PostRequest(const std::string& url,
                                 const std::string& body,
                                 const std::vector<std::string>& headerLines,
                                 std::string& responseBody,
                                 std::string& responseHeader) {
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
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
  HeaderList headers(BuildHeaderList(headerLines), &curl_slist_free_all);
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
    return static_cast<size_t>(-1);
  }
  try {
    static_cast<std::string*>(target)->append(static_cast<const char*>(data),
                                              size * count);
    return size * count;
  } catch (...) {
    // Anything but size * count makes libcurl abort with its write error.
    return 0;
  }
}

curl_slist* HttpReqTool::BuildHeaderList(
    const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = grown;
  }
  return list;
}

void HttpReqTool::SetProxyOption(void* curl) {
  CURL* h = static_cast<CURL*>(curl);
  IEProxyHelper* helper = IEProxyHelper::GetInstance();
  if (!helper) return;
  // A copy taken under the helper's lock: another thread's discovery may
  // replace the text while this request is being set up.
  const std::string proxy =
      helper->GetDefaultIEProxy() ? helper->GetProxyAddress() : std::string();
  if (proxy.empty()) {
    // Direct means direct: libcurl would otherwise fall back to the proxy
    // environment variables on its own.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    return;
  }
  // A proxy with a scheme (SOCKS) is typed by that scheme.
  if (proxy.find("://") == std::string::npos) {
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  }
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
}

}  // namespace skyquill::transport
