// SPDX-License-Identifier: Apache-2.0
// A base library that lacks CheckBaseSdkVersion, for the test that the
// binding insists on it although it never calls it.
#include <cstdint>

#include "lumo_export.h"

LUMO_API int32_t GetBaseSdkName() { return 0; }
