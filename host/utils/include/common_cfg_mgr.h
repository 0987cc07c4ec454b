// SPDX-License-Identifier: Apache-2.0
// The host's configuration manager.
#pragma once

#include <string>

#include "ovutils_export.h"

namespace ProductAdapt {

class OVUTILS_API CommonCfgMgr {
 public:
  static CommonCfgMgr* GetInstance();
  // The home-center host URL (host setting).
  std::string GetNexhubHostURL();

 private:
  CommonCfgMgr() = default;
};

}  // namespace ProductAdapt
