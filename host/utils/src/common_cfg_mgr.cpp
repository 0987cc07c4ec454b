// SPDX-License-Identifier: Apache-2.0
// The host's configuration manager, backed by the host settings.
#include "common_cfg_mgr.h"

#include "host_settings.h"

namespace ProductAdapt {

CommonCfgMgr* CommonCfgMgr::GetInstance() {
  static CommonCfgMgr* instance = new CommonCfgMgr();
  return instance;
}

std::string CommonCfgMgr::GetNexhubHostURL() {
  return ovutils::Settings().nexhubHostUrl;
}

}  // namespace ProductAdapt
