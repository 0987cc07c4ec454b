// SPDX-License-Identifier: Apache-2.0
// The print service's request runner: one HTTPS POST per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/http_request.h"

namespace skyquill::transport {

class HttpReqTool {
 public:
  // 0 when the exchange completed, whatever the HTTP status; else libcurl's
  // code (2 without a handle). Both response texts are appended to.
  static int32_t PostRequest(const std::string& url, const std::string& body,
                             const std::vector<std::string>& headerLines,
                             std::string& responseBody,
                             std::string& responseHeader);
  // The same with a body of pieces sent in turn from where they are.
  static int32_t PostRequest(const std::string& url,
                             const std::vector<BodyPiece>& body,
                             const std::vector<std::string>& headerLines,
                             std::string& responseBody,
                             std::string& responseHeader);

  // The runner's fixed settings around a URL, body and header lines.
  static HttpRequest DescribeRequest(const std::string& url,
                                     std::vector<BodyPiece> body,
                                     const std::vector<std::string>& lines);

  static size_t OnWriteData(void* data, size_t size, size_t count,
                            void* target);
  static void SetProxyOption(HttpRequest& request);
};

}  // namespace skyquill::transport
