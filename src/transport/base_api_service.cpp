// SPDX-License-Identifier: Apache-2.0
// The smart-home REST client: one HTTPS GET with short time-outs, TLS 1.2 or
// later, the installation's smart-home root certificate and no proxy.
#include "transport/base_api_service.h"

#include <exception>

#include "common/log_record.h"
#include "common/exe_relative_path.h"
#include "platform/exe_path.h"
#include "platform/secure_wipe.h"
#include "transport/curl_support.h"
#include "transport/http_request.h"

namespace skyquill::transport {
namespace {

constexpr char kTagHttpsGet[] = "BaseApiService::HttpsGet";
constexpr char kRootCertificate[] = "\\config\\smarthomerootcert.pem";
constexpr long kStatusOk = 200;
constexpr long kTimeoutSeconds = 5;
// Above zero, so following is switched on; a second redirect within one request fails the
// transfer.
constexpr long kMaxRedirects = 1;
// A few hundred bytes a device: room for thousands of them.
constexpr uint64_t kMaxDeviceListBytes = 1024 * 1024;

}  // namespace

int32_t BaseApiService::HttpsGet(const std::string& url,
                                 std::string& responseHeader,
                                 std::string& responseBody,
                                 const std::vector<std::string>& headerLines) {
  try {
    HttpRequest request = DescribeRequest(url, headerLines);
    // A copy of the caller's lines, the bearer token's among them.
    const platform::ScopedWipe wipeHeaderLines(request.headerLines);
    // Perform takes the body text before the header text, the reverse of this method's parameters.
    // Both are std::string, so a swap would compile unnoticed.
    const HttpOutcome outcome = Perform(request, responseBody, responseHeader);
    // The status is filled in only for a completed transfer, so the code has to be looked at
    // first.
    if (outcome.code != 0) return outcome.code;
    // A 404 is returned as 404 and a 204 as 204, with what arrived already in the caller's texts.
    return outcome.status == kStatusOk ? 0
                                       : static_cast<int32_t>(outcome.status);
  } catch (const std::exception& e) {
    LogError(std::string("[Domora_LOG] Http get request error: ") + e.what(),
             kTagHttpsGet);
    return -1;
  } catch (...) {
    LogError("[Domora_LOG] Http get request error: unknown", kTagHttpsGet);
    return -1;
  }
}

HttpRequest BaseApiService::DescribeRequest(
    const std::string& url, const std::vector<std::string>& lines) {
  HttpRequest request;
  request.method = HttpMethod::kGet;
  request.url = url;
  request.headerLines = lines;
  SetCurlOptions(request);
  return request;
}

int32_t BaseApiService::HttpsGetWithToken(const std::string& url,
                                          std::string& responseBody,
                                          std::string& responseHeader,
                                          const std::string& accessToken) {
  std::vector<std::string> lines;
  // In place before the token is added, so the early return after an exception is covered too.
  const platform::ScopedWipe wipeLines(lines);
  try {
    BuildAuthHeaders(lines, accessToken);
  } catch (const std::exception& e) {
    LogError(std::string("[Domora_LOG] Http get request error: ") + e.what(),
             kTagHttpsGet);
    return -1;
  }
  // Stays outside the try because HttpsGet catches its own exceptions. It takes the header text
  // before the body text, unlike this method.
  return HttpsGet(url, responseHeader, responseBody, lines);
}

// Adds to the lines without clearing them, so lines already in the vector stay in front. An empty
// token is not refused.
void BaseApiService::BuildAuthHeaders(std::vector<std::string>& headerLines,
                                      const std::string& accessToken) {
  headerLines.push_back("Content-Type:application/json;Charset=UTF-8");
  headerLines.push_back("Authorization:Bearer " + accessToken);
}

void BaseApiService::SetCurlOptions(HttpRequest& request) {
  // One sink serves both texts: Perform passes it the caller's body text for body data and the
  // header text for header lines, after counting the bytes against their bounds.
  request.bodySink = &BaseApiService::OnWriteData;
  request.headerSink = &BaseApiService::OnWriteData;
  request.maxRedirects = kMaxRedirects;
  request.autoReferer = true;
  request.connectTimeoutS = kTimeoutSeconds;
  request.totalTimeoutS = kTimeoutSeconds;
  request.tls12OrLater = true;
  request.trust = Trust::kCaFile;
  request.caFile = GetCAPath();
  // This request never uses a proxy, not even one named by the environment.
  request.proxy = ProxyChoice::kNone;
  // An answer of exactly 1,048,576 bytes is accepted; one byte more fails the transfer.
  request.maxBodyBytes = kMaxDeviceListBytes;
  request.logTag = kTagHttpsGet;
}

std::string BaseApiService::GetCAPath() {
  return platform::JoinPath(discovery::GetHostExeDirA(), kRootCertificate);
}

size_t BaseApiService::OnWriteData(void* data, size_t size, size_t count,
                                   void* target) {
  // libcurl ends the transfer when the result differs from size * count, which is how a null
  // pointer or a failed append is reported.
  return AppendToText(data, size, count, target);
}

}  // namespace skyquill::transport
