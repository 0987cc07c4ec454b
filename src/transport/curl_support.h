// What the library's three libcurl request paths share: owners of libcurl's
// handles, the response sink and the system proxy option.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace skyquill::transport {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlHeaderList =
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

inline CurlHandle NewCurlHandle() {
  return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

// The header lines in order; null when there are none or libcurl runs out of
// memory.
CurlHeaderList NewHeaderList(const std::vector<std::string>& lines);

// Appends size * count bytes to the std::string at `target`. Without a
// target or data it returns -1, and 0 when the append fails: either makes
// libcurl abort with its write error, and no exception unwinds through it.
size_t AppendToText(const void* data, size_t size, size_t count, void* target);

// Routes the request through the interactive user's proxy, or explicitly
// direct when discovery finds none.
void ApplySystemProxy(CURL* curl);

}  // namespace skyquill::transport
