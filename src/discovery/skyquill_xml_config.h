// SPDX-License-Identifier: Apache-2.0
// Reader of "skyquill_config.xml": the OAuth host and the two scopes.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::discovery {

class SkyquillXmlConfig {
 public:
  // An empty path selects the installation's default file.
  explicit SkyquillXmlConfig(const std::string& path);
  virtual ~SkyquillXmlConfig();

  static SkyquillXmlConfig* GetInstance();

  // 0 with the attribute's value, or non-zero with `value` emptied. The file
  // is read anew on every call.
  int32_t GetOauthHostUrl(std::string& value);
  int32_t GetPrintCloudScopeUrl(std::string& value);
  int32_t GetDomoraScope(std::string& value);

 private:
  int32_t GetAttribute(const char* getter, const char* attribute,
                       std::string& value);
  std::string path_;
};

}  // namespace skyquill::discovery
