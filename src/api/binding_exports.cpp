// SPDX-License-Identifier: Apache-2.0
// InitLumoModule and UninitLumoModule: the binding of the account service,
// behind the same guard as every other export.
#include "account/account_binding.h"
#include "api/export_guard.h"
#include "skyquill/skyquill.h"

extern "C" SKYQUILL_API bool InitLumoModule() {
  return skyquill::GuardExport("InitLumoModule", false,
                               [] { return skyquill::account::InitModule(); });
}

extern "C" SKYQUILL_API void UninitLumoModule() {
  skyquill::GuardExport("UninitLumoModule",
                        [] { skyquill::account::UninitModule(); });
}
