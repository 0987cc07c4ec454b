// SPDX-License-Identifier: Apache-2.0
// Reads "skyquill_config.xml" anew on every call: the OAuth host and the
// two scopes are attributes of its top "config" element.
#include "discovery/skyquill_xml_config.h"

#include "common/log_record.h"
#include "ov_xml_document.h"
#include "platform/exe_path.h"
#include "printer_util.h"

namespace skyquill::discovery {
namespace {

// Hands out three settings from one XML file. Each public getter passes its own name, used for the
// log, and an attribute name to GetAttribute, which does the loading, the search and the error
// handling for all three. Only the path is kept between calls, so an edited file takes effect at
// the next getter call, and values fetched one after another come from separate loads.
constexpr char kConfigRelativePath[] =
    "\\config\\local_config\\skyquill_config.xml";
constexpr char kConfigElement[] = "config";
// Returned when the document has no "config" element; callers test for 0.
constexpr int32_t kNoConfigElement = -1;

std::string DefaultPath() {
  return platform::JoinPath(PrinterUtil::GetCurrentExePathA(),
                            kConfigRelativePath);
}

}  // namespace

SkyquillXmlConfig::SkyquillXmlConfig(const std::string& path)
    : path_(path.empty() ? DefaultPath() : path) {}

SkyquillXmlConfig::~SkyquillXmlConfig() = default;

SkyquillXmlConfig* SkyquillXmlConfig::GetInstance() {
  // Built on the first call, which fixes the default path for the rest of the process. The class
  // owns the instance; callers must not delete it.
  static SkyquillXmlConfig instance(DefaultPath());
  return &instance;
}

int32_t SkyquillXmlConfig::GetOauthHostUrl(std::string& value) {
  return GetAttribute("GetOauthHostUrl", "oauth_host", value);
}

int32_t SkyquillXmlConfig::GetPrintCloudScopeUrl(std::string& value) {
  return GetAttribute("GetPrintCloudScopeUrl", "printer_cloud_scope", value);
}

int32_t SkyquillXmlConfig::GetDomoraScope(std::string& value) {
  return GetAttribute("GetDomoraScope", "domora_scope", value);
}

int32_t SkyquillXmlConfig::GetAttribute(const char* getter,
                                        const char* attribute,
                                        std::string& value) {
  const std::string tag = std::string("SkyquillXmlConfig::") + getter;
  OvXMLDocument document;
  const OvXmlError loaded = document.LoadFile(path_);
  if (loaded != 0) {
    LogError(std::string(getter) +
                 ", failed to load skyquill_config.xml, error=" +
                 std::to_string(loaded),
             tag);
    // Emptied so that a text left in the caller's string from before cannot pass for a setting.
    value.clear();
    return loaded;
  }
  const OvXmlElement config = document.FirstNode(kConfigElement);
  if (config.IsElementNull()) {
    LogError(std::string(getter) + " failed, error=" + std::to_string(loaded),
             tag);
    value.clear();
    // The load code is 0 at this point and would read as success, hence a code of its own.
    return kNoConfigElement;
  }
  value = config.Attribute(attribute);
  return 0;
}

}  // namespace skyquill::discovery
