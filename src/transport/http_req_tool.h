// The print service's request runner: one HTTPS POST per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct curl_slist;

namespace skyquill::transport {

class HttpReqTool {
 public:
  // 0 when the exchange completed, whatever the HTTP status; else libcurl's
  // code (2 without a handle). Both response texts are appended to.
  static int32_t PostRequest(const std::string& url, const std::string& body,
                             const std::vector<std::string>& headerLines,
                             std::string& responseBody,
                             std::string& responseHeader);

  static size_t OnWriteData(void* data, size_t size, size_t count,
                            void* target);
  static curl_slist* BuildHeaderList(const std::vector<std::string>& lines);
  static void SetProxyOption(void* curl);
};

}  // namespace skyquill::transport
