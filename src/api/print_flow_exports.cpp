// SPDX-License-Identifier: Apache-2.0
// SkyquillDataUpload, CancelSkyquill and StopSkyquill: one print through the
// print cloud, the cancel of a task, and the end of a job.
#include <mutex>
#include <string>

#include "account/token_cache.h"
#include "api/export_guard.h"
#include "api/module_state.h"
#include "api/print_service_url.h"
#include "api/upload_arguments.h"
#include "platform/secure_wipe.h"
#include "print/convert_info.h"
#include "print/print_info.h"
#include "print/print_interface.h"
#include "skyquill/skyquill.h"

namespace skyquill {
namespace {

// Carries out the upload, cancel and stop exports. An upload checks its arguments, obtains a token
// and service URL, creates a folder, uploads the data into it and starts printing the resulting
// file with the fixed settings built here. Each step needs what the one before produced, and the
// first failing step's code is returned. Cancel shares the token and URL setup, while stop works
// only on the job registry under the print lock.
SkyquillSdk::ConvertInfo UploadConvertInfo() {
  SkyquillSdk::ConvertInfo info;
  info.colorMode = "gray";
  info.exportType = "prn";
  info.fitToHeight = 0;
  info.fitToWidth = 0;
  info.imageDpi = 600;
  info.isHorizontal = false;
  info.paperSize = 0;
  info.quality = 100;
  info.range = "1-10";
  info.scale = 100;
  info.sheetCount = 1;
  info.sheetIndex = 0;
  info.showComments = false;
  return info;
}

// Token and base URL for one call; every request then goes to the looked-up
// service, never to the built-in default.
int32_t PreparePrintInterface(SkyquillSdk::PrintInterface& print) {
  std::string token;
  // Declared after the token, so it is destroyed before the string it refers to.
  const platform::ScopedWipe wipeToken(token);
  // May run a whole sign-in when the cached token is missing or older than 3420 seconds. It takes
  // the token-cache lock, so callers must not hold the print lock here.
  if (account::EnsurePrintCloudToken(token) != 0) {
    return kNoPrintCloudToken;
  }
  print.SetAccessToken(token);
  std::string url;
  if (!GetPrintServiceUrl(url)) {
    return kNoPrintServiceUrl;
  }
  print.SetBaseUrl(url);
  return kSuccess;
}

int32_t Upload(const uint8_t* data, uint64_t size, const std::string& productId,
               const std::string& deviceId, const SkyquillJob& job,
               std::string& taskId) {
  // Comes before the token and URL lookups, so refused arguments cost neither a sign-in nor a
  // request.
  const int32_t checked =
      CheckUploadArguments(data, size, productId, deviceId, job);
  if (checked != kSuccess) {
    return checked;
  }
  SkyquillSdk::PrintInterface print;
  const int32_t prepared = PreparePrintInterface(print);
  if (prepared != kSuccess) {
    return prepared;
  }

  std::string folderId;
  const int folder = print.CreatePrintFileDir(folderId);
  if (folder != kSuccess) {
    return folder;
  }
  std::string fileId;
  // Takes the folder identifier from the previous call and yields the file identifier that the
  // print request below needs.
  const int uploaded = print.UploadFile(data, size, folderId, fileId);
  if (uploaded != kSuccess) {
    return uploaded;
  }

  SkyquillSdk::PrintInfo printInfo;
  printInfo.data =
      SkyquillSdk::BuildJobText(job.jobId, job.jobReq, job.jobStatus);
  printInfo.prodId = productId;
  printInfo.sid = "printParameter";
  printInfo.sn = deviceId;
  return print.ExecutePrintPrnFile(UploadConvertInfo(), printInfo, fileId,
                                   taskId);
}

int32_t Cancel(const std::string& taskId) {
  SkyquillSdk::PrintInterface print;
  const int32_t prepared = PreparePrintInterface(print);
  if (prepared != kSuccess) {
    return prepared;
  }
  return print.CancelPrint(taskId);
}

}  // namespace
}  // namespace skyquill

extern "C" SKYQUILL_API int32_t SkyquillDataUpload(
    const uint8_t* data, uint64_t size, const std::string& productId,
    const std::string& deviceId, const SkyquillJob& job, std::string& taskId) {
  using namespace skyquill;
  // The body runs before GuardExport returns, so capturing the caller's arguments by reference is
  // enough. Anything it throws becomes kPrintTransportFailed.
  return GuardExport("SkyquillDataUpload", kPrintTransportFailed, [&] {
    return Upload(data, size, productId, deviceId, job, taskId);
  });
}

extern "C" SKYQUILL_API int32_t CancelSkyquill(const std::string& taskId) {
  using namespace skyquill;
  return GuardExport("CancelSkyquill", kCancelTransportFailed,
                     [&] { return Cancel(taskId); });
}

extern "C" SKYQUILL_API int32_t StopSkyquill(const std::string& jobId) {
  using namespace skyquill;
  return GuardExport("StopSkyquill", kSuccess, [&] {
    // Waits for a StartSkyquill in progress, which holds this lock through its sign-in and device
    // requests.
    std::lock_guard<std::mutex> lock(PrintLock());
    std::map<std::string, int32_t>& registry = JobRegistry();
    const auto entry = registry.find(jobId);
    // Status 2 is the only one that ends a job; no flow sets it yet.
    if (entry != registry.end() && entry->second == 2) {
      registry.erase(entry);
    }
    // An unknown job also gives kSuccess. The cast fixes the lambda's result type, which
    // GuardExport uses for its own result and fallback.
    return static_cast<int32_t>(kSuccess);
  });
}
