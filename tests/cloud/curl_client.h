// SPDX-License-Identifier: Apache-2.0
// libcurl as the independent client of the local cloud's own tests.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace skyquill::test {

struct CurlRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // complete header lines
  std::string body;
  std::string caFile;  // empty: libcurl's default store
  bool followRedirects = false;
  bool oldTls = false;  // offer TLS 1.0/1.1 only, at security level 0
  long timeoutMs = 15000;
  std::string userPassword;  // HTTP Basic, "user:password"
};

struct CurlResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
  std::string error;  // libcurl's error buffer

  // Value of the first response header with this name ("" when none).
  std::string Header(const std::string& name) const;
  // The body for a failure message, withheld when it carries a token.
  std::string Shown() const;
};

CurlResult Perform(const CurlRequest& request);

}  // namespace skyquill::test
