// SPDX-License-Identifier: Apache-2.0
// The token request of a sign-in: its URL, form body, client secret from the
// credential file, and the token POST through the transport. Holds no data; one
// instance serves one exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/http_request.h"

namespace skyquill::account {

// Bounds of a credential file: the 256-byte header plus one block, and 15 MiB.
constexpr size_t kMinCredentialFileSize = 272;
constexpr size_t kMaxCredentialFileSize = 0xF00000;

class GetAccessTokenRequest {
 public:
  // Empty when the OAuth host cannot be read.
  std::string InitHttpRequestUrl(const std::string& clientId);
  std::string InitPostData(const std::string& clientId,
                           const std::string& clientSecret,
                           const std::string& code,
                           const std::string& redirectUri);

  // Empty on any failure. An empty file name reads the smart-home file.
  std::string GetSecretByKey(const std::string& elementName,
                             const std::wstring& fileName);
  // The decrypted text without pad bytes (may hold zero bytes); empty on any
  // failure.
  std::string ReadEncryptedFile(const std::wstring& path);
  bool DecryptBuffer(const uint8_t* image, size_t count,
                     std::vector<uint8_t>& plaintext);

  // 0 for status 200; else libcurl's code, 2 without a handle, or the status.
  // An attempt after a failed one goes out on a fresh connection.
  int32_t PerformPost(const std::string& url, const std::string& body,
                      const std::vector<std::string>& headerLines,
                      std::string& responseBody, std::string& responseHeader,
                      long connectTimeoutS, long totalTimeoutS);
  // The token POST with its fixed settings; `body` must outlive its use.
  transport::HttpRequest DescribePost(
      const std::string& url, const std::string& body,
      const std::vector<std::string>& headerLines, long connectTimeoutS,
      long totalTimeoutS);
  void SetProxyOption(transport::HttpRequest& request);
  void SetCurlOptions(transport::HttpRequest& request, long connectTimeoutS,
                      long totalTimeoutS);
  // Empty (and logged) when the installation's CA bundle is missing.
  std::string GetCAPath();

  // libcurl's write and header callback: appends to the std::string target.
  static size_t OnAppend(void* data, size_t size, size_t count, void* target);
};

// The form body; every value percent-encoded. Blank code and secret give
// the text the log may hold.
std::string TokenRequestBody(const std::string& clientId,
                             const std::string& clientSecret,
                             const std::string& code,
                             const std::string& redirectUri);

// What a token endpoint's answer body holds.
struct TokenAnswer {
  enum Kind {
    kToken,       // an object with a string "access_token"
    kNoToken,     // valid JSON without one: the endpoint said no
    kUnreadable,  // not one JSON document, or "access_token" not a string
  };
  Kind kind = kUnreadable;
  std::string token;
  std::string error;  // the parser's message, for kUnreadable
};
TokenAnswer ParseTokenAnswer(const std::string& body);

// The response header text as the log may hold it: every Set-Cookie line
// keeps its name and line ending, its value written as "<redacted>" (a
// session cookie is a credential).
std::string HeaderTextForLog(const std::string& header);

// A JSON parser message without the input text it quotes, which may be part
// of a token cut short.
std::string ParserMessageWithoutInput(const std::string& message);

}  // namespace skyquill::account
