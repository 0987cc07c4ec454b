// SPDX-License-Identifier: Apache-2.0
// Stand-in of the account service's base library (liblumocore_base).
#include <cstdint>

#include "lumo_export.h"

LUMO_API int32_t CheckBaseSdkVersion() { return 0; }
