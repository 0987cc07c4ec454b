// Skyquill: cloud printing for a desktop printer-management host.
// This is the library's whole public interface: six functions, their records,
// the result codes and the proxy discovery class.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "skyquill/export.h"

// The printer as the host names it to StartSkyquill.
struct SkyquillPrinter {
  std::string printerName;  // not read by the library
  std::string productId;    // compared with each device's "prodId"
};

// A started job as the host hands it to SkyquillDataUpload.
struct SkyquillJob {
  std::string jobId;  // what StartSkyquill returned
  int32_t jobReq = 0;
  int32_t jobStatus = 0;
};

namespace skyquill {

// Every result the library produces; 0 is success. Codes not listed are never
// returned.
enum ResultCode : int32_t {
  kSuccess = 0,
  kAccountNotBound = 1001,
  kAccountStateUnusable = 1002,
  kNoSmartHomeToken = 1003,
  kNoSmartHomeDomain = 1004,
  kNoDeviceList = 1005,
  kNoPrintCloudToken = 1006,
  kNoPrintServiceUrl = 1007,
  kSignInTimedOut = 1008,
  kTermsNotAccepted = 1009,
  kPrinterNotFound = 1010,
  kCancelTransportFailed = 1011,
  kExecuteResponseNotJson = 1019,
  kResponseMemberMissing = 1020,
  kJsonReadError = 1021,
  kPrintTransportFailed = 1022,
};

}  // namespace skyquill

// Host text arguments are std::string objects owned by the host: host and
// library must be built against the same standard library. An out text is
// assigned only when the function returns 0.
extern "C" {

SKYQUILL_API bool InitLumoModule();
SKYQUILL_API void UninitLumoModule();
SKYQUILL_API int32_t StartSkyquill(const SkyquillPrinter& printer,
                                   std::string& jobId);
SKYQUILL_API int32_t SkyquillDataUpload(const uint8_t* data, uint64_t size,
                                        const std::string& productId,
                                        const std::string& deviceId,
                                        const SkyquillJob& job,
                                        std::string& taskId);
SKYQUILL_API int32_t CancelSkyquill(const std::string& taskId);
SKYQUILL_API int32_t StopSkyquill(const std::string& jobId);

}  // extern "C"

namespace skyquill::platform {
struct CurrentUserProxyConfig;
struct AutoProxyOptions;
struct ProxyInfo;
}  // namespace skyquill::platform

// Discovers the interactive user's system proxy. One instance per process.
class SKYQUILL_API IEProxyHelper {
 public:
  static IEProxyHelper* GetInstance();

  // Runs a discovery; true when a proxy was found.
  bool GetDefaultIEProxy();

  // The proxy found by the last discovery, copied under the lock so that a
  // concurrent discovery never tears it. Empty when none. An HTTP proxy is
  // "host:port"; any other kind carries its scheme ("socks4://host:port"),
  // which libcurl honours over the proxy type.
  std::string GetProxyAddress() const;

  IEProxyHelper(const IEProxyHelper&) = delete;
  IEProxyHelper& operator=(const IEProxyHelper&) = delete;

 private:
  IEProxyHelper();
  ~IEProxyHelper();

  void Init();
  bool CheckChinaDomain();
  // `scheme` receives the prefix a non-HTTP entry needs ("socks4://").
  void QueryCurrentUserProxy(char* buffer, size_t capacity,
                             std::string& scheme);
  bool ResolveAutoProxy(skyquill::platform::AutoProxyOptions& options,
                        skyquill::platform::ProxyInfo& answer,
                        const std::string& targetUrl);
  static bool ExtractProxyByScheme(const std::string& text, char* buffer,
                                   size_t capacity, const std::string& key);
  static void ToNarrow(char* buffer, size_t capacity, const std::wstring& text);
  static void FreeProxyConfig(skyquill::platform::ProxyInfo& answer,
                              skyquill::platform::CurrentUserProxyConfig& config);

  std::string proxyAddress_;
  std::string homeCenterUrl_;
  bool chinaDomain_ = false;
  std::atomic<bool> initialized_{false};
  mutable std::mutex lock_;
};
