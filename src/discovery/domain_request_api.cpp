// SPDX-License-Identifier: Apache-2.0
// Route lookup through the host's route SDK: one SDK instance per lookup.
#include "discovery/domain_request_api.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/log_record.h"
#include "common/exe_relative_path.h"
#include "platform/app_data.h"
#include "platform/exe_path.h"
#include "platform/file_info.h"
#include "skyquill_build_settings.h"

namespace skyquill::discovery {
namespace {

// Asks the Orbis SDK for the URL of one service. GetDomainUrl zeroes an init record, lets
// FillOrbisInitInfo put in the fixed product texts, the country and the file paths, then starts
// the SDK with a one-entry service list, queries the URL and shuts the SDK down. The handle sits
// in a member during the call and is null again afterwards, so calls on one object must not
// overlap. A missing CA bundle or an oversized text leaves its field empty and does not stop the
// lookup.
constexpr char kTagGetDomainUrl[] = "DomainRequestApi::GetDomainUrl";
constexpr char kTagGetCAPath[] = "DomainRequestApi::GetCAPath";
constexpr char kCaBundle[] = "\\config\\cacert.pem";
constexpr char kRouteConfig[] = "\\config\\local_config\\orbisConfig.json";
constexpr char kCommsFolder[] = "\\Comms\\Corvo";
constexpr char kRouteCache[] = "\\cache\\orbis_cache";
constexpr char kAppName[] = "corvo";
// The system name and build are sent as these fixed texts; nothing here queries the running
// system.
constexpr char kOsName[] = "Windows 10 Home China";
constexpr char kOsBuild[] = "18362.1500";
constexpr char kProductName[] = "PCDomoraSkyquill";
constexpr char kDeviceModel[] = "PC111";
// A full-width comma in the GBK code page, kept as raw bytes in the record.
constexpr char kGbkComma[] = "\xA3\xAC";

// A text that does not fit its field with its terminating zero leaves the
// field empty: a cut country code or path would name something else.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  // The test is >= because the terminating zero needs a place: a field of 4 takes "CHN" but no
  // text of four characters.
  if (text.size() >= N) {
    field[0] = '\0';
    return;
  }
  std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

std::string DomainRequestApi::GetDomainUrl(const std::string& country,
                                           const std::string& serviceName,
                                           const std::string& key) {
  std::string result;
  OrbisInitInfo info;
  std::memset(&info, 0, sizeof(info));
  FillOrbisInitInfo(info, country);

  // The nothrow form turns a failed allocation into the null tested below, and the trailing
  // parentheses zero the whole buffer.
  std::unique_ptr<char[]> slot(
      new (std::nothrow) char[kOrbisServiceNameSize]());
  if (!slot) {
    LogError(
        "[CRVORBISService] getOrbisServiceAdrress serviceList.services is "
        "null.",
        kTagGetDomainUrl);
    return result;
  }
  // Copying at most size - 1 characters leaves the last byte at its initial zero, so the name
  // stays terminated even when it is cut.
  std::strncpy(slot.get(), serviceName.c_str(), kOrbisServiceNameSize - 1);
  OrbisServiceList services;
  services.services =
      reinterpret_cast<char(*)[kOrbisServiceNameSize]>(slot.get());
  services.count = 1;

  const int32_t initResult = OrbisInit(&info, &services, &routeHandle_, 0);
  // The list points into the slot, so its pointer is cleared before the buffer is freed and never
  // dangles.
  services.services = nullptr;
  slot.reset();

  if (initResult != 0) {
    routeHandle_ = nullptr;
    LogError("[CRVORBISService] OrbisInit failed!", kTagGetDomainUrl);
  } else {
    char* url = nullptr;
    const int32_t rc = GetServiceUrlByKey(routeHandle_, serviceName.c_str(),
                                          key.c_str(), &url);
    // A zero return code alone is not enough; the URL pointer must be set too, as it is copied
    // into a string next.
    if (rc != 0 || url == nullptr) {
      LogError("[CRVORBISService] get ROOT failed!", kTagGetDomainUrl);
    } else {
      result = url;
      LogInfo(
          "Corvo ROOT Url: " + result + kGbkComma + "country code: " + country,
          kTagGetDomainUrl);
    }
    // The URL must already be copied into the result here, because this call gives the SDK's text
    // back.
    ReleaseMemoryInOrbis(&url);
    url = nullptr;
  }
  OrbisUnInit(routeHandle_);
  routeHandle_ = nullptr;
  return result;
}

// A directory of that name counts as missing too. The empty result then leaves the CA field of the
// init record empty.
std::string DomainRequestApi::GetCAPath() {
  const std::string path = platform::JoinPath(GetHostExeDirA(), kCaBundle);
  platform::FileAttributes attributes;
  if (!platform::GetFileAttributes(path, &attributes) ||
      attributes.isDirectory) {
    LogError("ca file " + path + "does not exist.", kTagGetCAPath);
    return std::string();
  }
  return path;
}

std::string DomainRequestApi::GetExeDir() { return GetHostExeDirA(); }

// Empty when there is no common folder, so that the caller can tell this case and choose another
// cache path.
std::string DomainRequestApi::GetCommsDir() {
  const std::string folder = platform::CommonAppDataFolder();
  if (folder.empty()) return std::string();
  return platform::JoinPath(folder, kCommsFolder);
}

// The same country goes into four fields, each checked against its own size, so a long text may
// fit one and leave another empty.
void DomainRequestApi::FillOrbisInitInfo(OrbisInitInfo& record,
                                         const std::string& country) {
  CopyField(record.appName, kAppName);
  CopyField(record.appVersion, SKYQUILL_APP_VERSION);
  CopyField(record.caFilePath, GetCAPath());
  CopyField(record.region, country);
  CopyField(record.productName, kProductName);
  CopyField(record.serviceCountry, country);
  CopyField(record.homeCountry, country);
  CopyField(record.countryCode, country);
  CopyField(record.configFilePath,
            platform::JoinPath(GetExeDir(), kRouteConfig));
  CopyField(record.osName, kOsName);
  CopyField(record.osBuild, kOsBuild);
  CopyField(record.clientName, kProductName);
  CopyField(record.deviceModel, kDeviceModel);
  // Without an application-data folder the cache path is the relative
  // part alone.
  const std::string comms = GetCommsDir();
  CopyField(record.cacheFolderPath,
            comms.empty() ? platform::NativeSeparators(kRouteCache)
                          : platform::JoinPath(comms, kRouteCache));
}

}  // namespace skyquill::discovery
