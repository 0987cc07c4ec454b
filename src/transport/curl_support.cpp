// Shared pieces of the libcurl request paths.
#include "transport/curl_support.h"

#include "skyquill/skyquill.h"

namespace skyquill::transport {

CurlHeaderList NewHeaderList(const std::vector<std::string>& lines) {
  CurlHeaderList list(nullptr, &curl_slist_free_all);
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return CurlHeaderList(nullptr, &curl_slist_free_all);
    list.release();  // `grown` now owns the earlier entries
    list.reset(grown);
  }
  return list;
}

size_t AppendToText(const void* data, size_t size, size_t count, void* target) {
  if (target == nullptr || data == nullptr) return static_cast<size_t>(-1);
  try {
    static_cast<std::string*>(target)->append(static_cast<const char*>(data),
                                              size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

void ApplySystemProxy(CURL* curl) {
  IEProxyHelper* helper = IEProxyHelper::GetInstance();
  if (helper == nullptr) return;
  // A copy taken under the helper's lock: another thread's discovery may
  // replace the text while this request is being set up.
  const std::string proxy =
      helper->GetDefaultIEProxy() ? helper->GetProxyAddress() : std::string();
  if (proxy.empty()) {
    // Direct means direct: libcurl would otherwise fall back to the proxy
    // environment variables on its own.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    return;
  }
  // A proxy with a scheme (SOCKS) is typed by that scheme; only a bare
  // "host:port" is an HTTP proxy.
  if (proxy.find("://") == std::string::npos) {
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE,
                     static_cast<long>(CURLPROXY_HTTP));
  }
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
}

}  // namespace skyquill::transport
