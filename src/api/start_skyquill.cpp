// SPDX-License-Identifier: Apache-2.0
// StartSkyquill: checks that the user may print, finds the printer in the
// user's smart-home devices and opens a job for it.
#include <memory>
#include <mutex>
#include <string>

#include "account/account_binding.h"
#include "account/token_cache.h"
#include "api/device_list.h"
#include "api/export_guard.h"
#include "common/log_record.h"
#include "api/module_state.h"
#include "api/terms_consent.h"
#include "discovery/domain_request_api.h"
#include "papyra_util.h"
#include "platform/secure_wipe.h"
#include "skyquill/skyquill.h"
#include "system_environment.h"
#include "transport/base_api_service.h"

namespace skyquill {
namespace {

// Runs the start of a print as a chain of checks under the print lock: account state, accepted
// terms, smart-home token, service domain, device list and finally the printer's product
// identifier. Each failure returns its own code and skips the later steps. Only when the printer
// is found is a job registered and its identifier given to the caller, so earlier returns leave
// jobId untouched.
constexpr char kTag[] = "StartSkyquill";
constexpr int kDeviceListAttempts = 3;

int32_t StartUnderPrintLock(const SkyquillPrinter& printer,
                            std::string& jobId) {
  const std::shared_ptr<const account::AccountBinding> binding =
      account::CurrentBinding();
  if (!binding) {
    return kAccountNotBound;
  }
  const int32_t loggedIn = binding->isAccountLoggedIn();
  LogInfo("g_lumoIsAccountLoggedInFunc res is : " + std::to_string(loggedIn),
          kTag);
  if (loggedIn != 0 && loggedIn != 11) {
    return kAccountStateUnusable;
  }

  if (!CheckTermsConsent()) {
    return kTermsNotAccepted;
  }

  std::string token;
  const platform::ScopedWipe wipeToken(token);
  // A fetch can succeed with an empty token, for instance when the token held a line break and was
  // wiped, so both conditions are tested.
  if (account::FetchDomoraToken(token) != 0 || token.empty()) {
    return kNoSmartHomeToken;
  }

  const std::string country = SystemEnvironment::GetCurrentUserServiceCountry();
  std::string domain;
  {
    discovery::DomainRequestApi routes;
    domain = routes.GetDomainUrl(country, "com.orvanta.cloud.smarthome",
                                 "commercialCloudUrl");
  }
  if (domain.empty()) {
    return kNoSmartHomeDomain;
  }

  const std::string url = domain + ":443" + "/smart-life/v3/devices";
  std::string body;
  std::string header;
  for (int attempt = 0; attempt < kDeviceListAttempts; ++attempt) {
    // Clearing before each attempt means that the body read after the loop comes from the last
    // attempt made.
    body.clear();
    header.clear();
    if (transport::BaseApiService::HttpsGetWithToken(url, body, header,
                                                     token) == 0) {
      break;
    }
  }
  // A body that came with another status than 200 is read all the same.
  if (body.empty()) {
    return kNoDeviceList;
  }
  LogInfo("response: " + AnswerForRecord(body), kTag);

  std::string error;
  const int32_t found = FindPrinterInDeviceList(body, printer.productId, error);
  // Only an unreadable list fills in the error text; a missing printer is an ordinary result and
  // returns without a record.
  if (found == kNoDeviceList) {
    LogError("json throw an error: " + error, kTag);
  }
  if (found != kSuccess) {
    return found;
  }

  const std::string newJobId = PapyraUtil::TimeUtils::GenerateGUID();
  // emplace keeps the status of an entry that is already there.
  JobRegistry().emplace(newJobId, 0);
  // Assigned after the registry insertion, so if that throws the caller does not receive an
  // identifier without an entry.
  jobId = newJobId;
  return kSuccess;
}

}  // namespace
}  // namespace skyquill

extern "C" SKYQUILL_API int32_t StartSkyquill(const SkyquillPrinter& printer,
                                              std::string& jobId) {
  using namespace skyquill;
  return GuardExport(kTag, kNoDeviceList, [&] {
    LogInfo("Enter StartSkyquill.", kTag);
    // Taken inside the guarded body, so the lock is released during unwinding before the exception
    // becomes kNoDeviceList.
    std::lock_guard<std::mutex> lock(PrintLock());
    return StartUnderPrintLock(printer, jobId);
  });
}
