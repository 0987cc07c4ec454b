// Owners of libcurl's handles and the plain response sink.
#include "transport/curl_support.h"

#include "transport/http_request.h"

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

}  // namespace skyquill::transport
