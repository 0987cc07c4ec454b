// The smart-home REST client: one HTTPS GET with fixed settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  static void SetCurlOptions(void* curl, std::string& responseBody,
                             std::string& responseHeader);
  static std::string GetCAPath();
  static size_t OnWriteData(void* data, size_t size, size_t count,
                            void* target);
};

}  // namespace skyquill::transport
