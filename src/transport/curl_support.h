// SPDX-License-Identifier: Apache-2.0
// Internal to src/transport: owners of libcurl's handles.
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
// A text libcurl allocated (curl_url_get, curl_easy_escape).
using CurlString = std::unique_ptr<char, decltype(&curl_free)>;

inline CurlHandle NewCurlHandle() {
  return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

inline CurlString NoCurlString() { return CurlString(nullptr, &curl_free); }

// The header lines in order, then `last` when given; null when there are
// none or libcurl runs out of memory.
CurlHeaderList NewHeaderList(const std::vector<std::string>& lines,
                             const char* last = nullptr);

}  // namespace skyquill::transport
