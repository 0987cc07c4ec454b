// SPDX-License-Identifier: Apache-2.0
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

/// @file
/// How to call it: InitLumoModule once, then per print StartSkyquill,
/// SkyquillDataUpload, optionally CancelSkyquill, and StopSkyquill; at the
/// end UninitLumoModule. The library enforces no order beyond the result
/// codes below. It starts no threads: every call runs on the caller's thread.
///
/// Ownership: every text argument is a std::string the host owns, so host and
/// library must be built against the same C++ standard library. Input texts
/// and the print data are only read during the call and never kept; an out
/// text is assigned only when the function returns kSuccess and is left as it
/// was otherwise.

/// The printer as the host names it to StartSkyquill.
struct SkyquillPrinter {
  std::string printerName;  ///< not read by the library
  std::string productId;    ///< compared with each device's "prodId"
};

/// A started job as the host hands it to SkyquillDataUpload.
struct SkyquillJob {
  std::string jobId;  ///< what StartSkyquill returned (not checked)
  int32_t jobReq = 0;     ///< passed on in decimal in the job text
  int32_t jobStatus = 0;  ///< passed on in decimal in the job text
};

namespace skyquill {

/// Every result the library produces; 0 is success. Codes not listed are
/// never returned. Each code's meaning is one sentence in kResultCodeTexts
/// below: a new code goes into both.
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
  kHeaderTextRefused = 1023,
};

/// A result code, its name and what it means.
struct ResultCodeText {
  ResultCode code;      ///< the code
  const char* name;     ///< its enumerator's name, "kSuccess"
  const char* meaning;  ///< one sentence on what it means
};

/// The documentation of every result code, one sentence each. Tools show
/// these texts, so what a host developer reads here is what a user is told.
/// Header-only: the library exports no symbol for it.
inline constexpr ResultCodeText kResultCodeTexts[] = {
    {kSuccess, "kSuccess", "The call did what it was asked."},
    {kAccountNotBound, "kAccountNotBound",
     "The account service is not bound: InitLumoModule has not succeeded, "
     "or UninitLumoModule ran since."},
    {kAccountStateUnusable, "kAccountStateUnusable",
     "The account service reports a sign-in state in which no sign-in can "
     "start."},
    {kNoSmartHomeToken, "kNoSmartHomeToken",
     "No smart-home access token could be had: the sign-in or the code "
     "exchange failed, timed out or gave an empty token."},
    {kNoSmartHomeDomain, "kNoSmartHomeDomain",
     "The route lookup gave no smart-home address for the user's country."},
    {kNoDeviceList, "kNoDeviceList",
     "The smart-home cloud gave no device list in three attempts."},
    {kNoPrintCloudToken, "kNoPrintCloudToken",
     "No print-cloud access token could be had (also before the account "
     "service is bound)."},
    {kNoPrintServiceUrl, "kNoPrintServiceUrl",
     "The route lookup gave no print service address for the user's "
     "country."},
    {kSignInTimedOut, "kSignInTimedOut",
     "The sign-in was not answered within 4 seconds; only raised inside, "
     "an export reports it as kNoSmartHomeToken or kNoPrintCloudToken."},
    {kTermsNotAccepted, "kTermsNotAccepted",
     "The current terms of use have not been accepted on this computer."},
    {kPrinterNotFound, "kPrinterNotFound",
     "No device in the user's device list has the printer's product "
     "identifier."},
    {kCancelTransportFailed, "kCancelTransportFailed",
     "The cancel request did not reach the print cloud or got no answer."},
    {kExecuteResponseNotJson, "kExecuteResponseNotJson",
     "The print cloud's answer to the print request is not JSON."},
    {kResponseMemberMissing, "kResponseMemberMissing",
     "An answer of the print cloud lacks a member the library needs "
     "(folder, file or task identifier)."},
    {kJsonReadError, "kJsonReadError",
     "A JSON text could not be read or written: an answer of the print "
     "cloud has a member of the wrong type, or a text to send is not valid "
     "UTF-8."},
    {kPrintTransportFailed, "kPrintTransportFailed",
     "A print cloud request failed in transport or its answer was not JSON, "
     "or the print data are unusable (null with a non-zero size)."},
    {kHeaderTextRefused, "kHeaderTextRefused",
     "The device identifier holds a carriage return or line feed, which "
     "cannot go into a request header; no request was made."},
};

/// The entry of kResultCodeTexts for `code`.
/// @param code a result of one of the exports.
/// @return the entry; null for a code the library never returns.
constexpr const ResultCodeText* FindResultCodeText(int32_t code) {
  for (const ResultCodeText& text : kResultCodeTexts) {
    if (text.code == code) return &text;
  }
  return nullptr;
}

}  // namespace skyquill

extern "C" {

/// Binds the account service from the host's installation folder (its two
/// libraries beside the host executable) and initialises it.
/// @return true when bound; false when a library or an entry point is
///         missing, the service's start failed, or the callback could not
///         be registered. Only a failed start (its result) and a library
///         that cannot be kept loaded write an error record; a missing
///         library or entry point leaves only the entry record in the log.
/// Threading: call once, before any other export, and never while another
/// export runs. It is serialised with UninitLumoModule under one lock; a
/// second call binds anew and keeps the earlier binding when it fails.
SKYQUILL_API bool InitLumoModule();

/// Releases the account service; afterwards StartSkyquill returns
/// kAccountNotBound until the next successful InitLumoModule.
/// Cannot fail. Threading: never while another export runs.
SKYQUILL_API void UninitLumoModule();

/// Starts a print job: checks the account service and the terms consent,
/// signs in when needed, fetches the user's device list and looks for a
/// device whose prodId is `printer.productId`.
/// @param printer the printer; only productId is read.
/// @param jobId   out: a new job identifier, assigned only on kSuccess.
/// @return kSuccess, kAccountNotBound, kAccountStateUnusable,
///         kNoSmartHomeToken, kNoSmartHomeDomain, kNoDeviceList,
///         kTermsNotAccepted or kPrinterNotFound.
/// Threading: serialised with other StartSkyquill and StopSkyquill calls
/// under one lock, held for the whole call (a sign-in may wait up to 4 s,
/// and the device list is tried up to three times).
SKYQUILL_API int32_t StartSkyquill(const SkyquillPrinter& printer,
                                   std::string& jobId);

/// Uploads a print file and starts printing it on the device: ensures a
/// print-cloud token, looks up the print service, creates a print folder,
/// uploads the bytes and executes the print.
/// @param data      the print file's first byte; read during the call only.
/// @param size      the byte count (zero bytes inside the data go out too).
/// @param productId the printer's product identifier.
/// @param deviceId  the device's serial number as the device list names it.
/// @param job       the job; not checked against StartSkyquill's jobs.
/// @param taskId    out: the print task's identifier, assigned only on
///                  kSuccess.
/// @return kSuccess, kNoPrintCloudToken, kNoPrintServiceUrl,
///         kExecuteResponseNotJson, kResponseMemberMissing, kJsonReadError,
///         kPrintTransportFailed or kHeaderTextRefused.
/// Threading: takes no lock of the job registry; uploads may run in
/// parallel with each other, with CancelSkyquill and with StartSkyquill.
SKYQUILL_API int32_t SkyquillDataUpload(const uint8_t* data, uint64_t size,
                                        const std::string& productId,
                                        const std::string& deviceId,
                                        const SkyquillJob& job,
                                        std::string& taskId);

/// Asks the print cloud to cancel a print task. Any answer of the print
/// cloud counts as done, also its refusal to cancel a task that has already
/// printed (HTTP 409): the log's record of the answer tells them apart.
/// @param taskId what SkyquillDataUpload returned (not checked).
/// @return kSuccess, kNoPrintCloudToken, kNoPrintServiceUrl or
///         kCancelTransportFailed.
/// Threading: as SkyquillDataUpload.
SKYQUILL_API int32_t CancelSkyquill(const std::string& taskId);

/// Ends a job. The library's registry drops a job only in a finished state
/// that no call sets yet, so a started job stays listed until the library is
/// unloaded; any text is accepted.
/// @param jobId what StartSkyquill returned (not checked).
/// @return always kSuccess.
/// Threading: waits for a running StartSkyquill (the same lock).
SKYQUILL_API int32_t StopSkyquill(const std::string& jobId);

}  // extern "C"

namespace skyquill::platform {
struct CurrentUserProxyConfig;
struct AutoProxyOptions;
struct ProxyInfo;
}  // namespace skyquill::platform

/// Discovers the interactive user's system proxy. One instance per process.
class SKYQUILL_API IEProxyHelper {
 public:
  /// @return the process's one instance, made on first use.
  static IEProxyHelper* GetInstance();

  /// Runs a discovery.
  /// @return true when a proxy was found.
  bool GetDefaultIEProxy();

  /// The proxy found by the last discovery, copied under the lock so that a
  /// concurrent discovery never tears it.
  /// @return empty when none; an HTTP proxy as "host:port", any other kind
  ///         with its scheme ("socks4://host:port"), which libcurl honours
  ///         over the proxy type.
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
