// SPDX-License-Identifier: Apache-2.0
// The smart-home REST client: one HTTPS GET with fixed settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/http_request.h"

namespace skyquill::transport {

class BaseApiService {
 public:
  // 0 for status 200; else the status, libcurl's code, 2 or -1.
  static int32_t HttpsGet(const std::string& url, std::string& responseHeader,
                          std::string& responseBody,
                          const std::vector<std::string>& headerLines);
  static int32_t HttpsGetWithToken(const std::string& url,
                                   std::string& responseBody,
                                   std::string& responseHeader,
                                   const std::string& accessToken);
  static void BuildAuthHeaders(std::vector<std::string>& headerLines,
                               const std::string& accessToken);
  // The GET of `url` with `headerLines` and the fixed settings.
  static HttpRequest DescribeRequest(const std::string& url,
                                     const std::vector<std::string>& lines);
  static void SetCurlOptions(HttpRequest& request);
  static std::string GetCAPath();
  static size_t OnWriteData(void* data, size_t size, size_t count,
                            void* target);
};

}  // namespace skyquill::transport
