// The smart-home REST client: one HTTPS GET with short time-outs, TLS 1.2 or
// later, the installation's smart-home root certificate and no proxy.
#include "transport/base_api_service.h"

#include <curl/curl.h>

#include <exception>

#include "common/log_record.h"
#include "common/exe_relative_path.h"
#include "platform/exe_path.h"
#include "transport/curl_support.h"

namespace skyquill::transport {
namespace {

constexpr char kTagHttpsGet[] = "BaseApiService::HttpsGet";
constexpr char kRootCertificate[] = "\\config\\smarthomerootcert.pem";
constexpr long kStatusOk = 200;
constexpr long kTimeoutSeconds = 5;
constexpr long kMaxRedirects = 1;

}  // namespace

int32_t BaseApiService::HttpsGet(const std::string& url,
                                 std::string& responseHeader,
                                 std::string& responseBody,
                                 const std::vector<std::string>& headerLines) {
  try {
    CurlHandle curl = NewCurlHandle();
    if (!curl) return CURLE_FAILED_INIT;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 0L);
    CurlHeaderList headers = NewHeaderList(headerLines);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    SetCurlOptions(h, responseBody, responseHeader);
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) return rc;
    return status == kStatusOk ? 0 : static_cast<int32_t>(status);
  } catch (const std::exception& e) {
    LogError(std::string("[Domora_LOG] Http get request error: ") + e.what(),
             kTagHttpsGet);
    return -1;
  } catch (...) {
    LogError("[Domora_LOG] Http get request error: unknown", kTagHttpsGet);
    return -1;
  }
}

int32_t BaseApiService::HttpsGetWithToken(const std::string& url,
                                          std::string& responseBody,
                                          std::string& responseHeader,
                                          const std::string& accessToken) {
  std::vector<std::string> lines;
  try {
    BuildAuthHeaders(lines, accessToken);
  } catch (const std::exception& e) {
    LogError(std::string("[Domora_LOG] Http get request error: ") + e.what(),
             kTagHttpsGet);
    return -1;
  }
  return HttpsGet(url, responseHeader, responseBody, lines);
}

void BaseApiService::BuildAuthHeaders(std::vector<std::string>& headerLines,
                                      const std::string& accessToken) {
  headerLines.push_back("Content-Type:application/json;Charset=UTF-8");
  headerLines.push_back("Authorization:Bearer " + accessToken);
}

void BaseApiService::SetCurlOptions(void* curl, std::string& responseBody,
                                    std::string& responseHeader) {
  CURL* h = static_cast<CURL*>(curl);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &BaseApiService::OnWriteData);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &responseHeader);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &BaseApiService::OnWriteData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &responseBody);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_AUTOREFERER, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(
      h, CURLOPT_SSLVERSION,
      static_cast<long>(CURL_SSLVERSION_TLSv1_2 | CURL_SSLVERSION_MAX_DEFAULT));
  const std::string caPath = GetCAPath();
  curl_easy_setopt(h, CURLOPT_CAINFO, caPath.c_str());
  // The bearer token goes out with the request: HTTPS only, redirects too.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // This request never uses a proxy, not even one named by the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
}

std::string BaseApiService::GetCAPath() {
  return platform::JoinPath(discovery::GetHostExeDirA(), kRootCertificate);
}

size_t BaseApiService::OnWriteData(void* data, size_t size, size_t count,
                                   void* target) {
  return AppendToText(data, size, count, target);
}

}  // namespace skyquill::transport
