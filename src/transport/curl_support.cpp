// SPDX-License-Identifier: Apache-2.0
// Owners of libcurl's handles and the plain response sink.
#include "transport/curl_support.h"

#include "transport/http_request.h"

namespace skyquill::transport {

namespace {

bool Append(CurlHeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  list.release();  // `grown` now owns the earlier entries
  list.reset(grown);
  return true;
}

}  // namespace

CurlHeaderList NewHeaderList(const std::vector<std::string>& lines,
                             const char* last) {
  CurlHeaderList list(nullptr, &curl_slist_free_all);
  for (const std::string& line : lines) {
    if (!Append(list, line.c_str())) list.reset();
    if (!list) return list;  // the earlier lines are freed with it
  }
  if (last != nullptr && !Append(list, last)) list.reset();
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
