// SPDX-License-Identifier: Apache-2.0
// The benchmark's reference: what a minimal libcurl program does to print,
// the same requests with the same bytes as the library, over one easy handle
// that keeps its connections. The sign-in's authorization request alone
// opens a fresh connection each time, as the host's account service does.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace skyquill::bench {

struct ReferenceOAuthClient {
  std::string clientId;
  std::string secret;
  std::string redirectUri;
  std::string scope;
};

// Everything the reference needs to print; the driver writes it to a file
// only the benchmark reads (it holds the password and the client secrets).
struct ReferenceConfig {
  std::string user;
  std::string password;
  std::string oauthOrigin;
  std::string smartHomeOrigin;
  std::string printOrigin;
  std::string oauthCaFile;      // the installation's cacert.pem
  std::string smartHomeCaFile;  // the installation's smarthomerootcert.pem
  std::string cookieFile;
  ReferenceOAuthClient printClient;
  ReferenceOAuthClient smartHomeClient;
  std::string prodId;
  std::string sn;
};

nlohmann::json ReferenceConfigToJson(const ReferenceConfig& config);
bool ReferenceConfigFromJson(const nlohmann::json& json,
                             ReferenceConfig* config);

class ReferenceClient {
 public:
  explicit ReferenceClient(ReferenceConfig config);
  ~ReferenceClient();
  ReferenceClient(const ReferenceClient&) = delete;
  ReferenceClient& operator=(const ReferenceClient&) = delete;

  // Authorization code, then the token request.
  bool SignIn(const ReferenceOAuthClient& client, std::string* token);
  // The device list, searched for the configured product.
  bool FindPrinter(const std::string& smartHomeToken);
  bool CreateFolder(const std::string& printToken, std::string* folderId);
  // The body streamed: description part, the caller's bytes, delimiter.
  bool Upload(const std::string& printToken, const std::string& folderId,
              const uint8_t* data, size_t size, std::string* fileId);
  bool Execute(const std::string& printToken, const std::string& fileId,
               const std::string& jobId, std::string* taskId);
  // Folder, upload, execute: what SkyquillDataUpload sends.
  bool Print(const std::string& printToken, const std::string& jobId,
             const uint8_t* data, size_t size, std::string* taskId);

  const ReferenceConfig& Config() const { return config_; }
  // Why the last call failed: the request and a status or libcurl code,
  // never a header value or a body.
  const std::string& Failure() const { return failure_; }

 private:
  struct Request;
  struct Response {
    long status = 0;
    std::string body;
    std::string headers;
  };
  bool Perform(CURL* handle, const Request& request, Response* response);
  bool RequestCode(const ReferenceOAuthClient& client, std::string* code);

  ReferenceConfig config_;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_;
  std::string failure_;
};

// A job identifier shaped like the host's GUID texts, so the execute body
// has the library's length.
std::string ReferenceJobId();

}  // namespace skyquill::bench
