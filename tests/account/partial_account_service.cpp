// SPDX-License-Identifier: Apache-2.0
// An account library that lacks one of the seven entry points the binding
// requires (the one named by OMIT_<name> at build time); every other entry
// point answers 0. Installed under the account library's name by the test
// that each of the seven is required, although three are never called.
#include <cstdint>

#define PARTIAL_API extern "C" __attribute__((visibility("default")))

using NotifyCallback = void (*)(int32_t, const char*, void*);

namespace {
int32_t initCalls = 0;
}  // namespace

// How often Init ran: the binding must refuse before it calls the service.
PARTIAL_API int32_t PartialInitCalls() { return initCalls; }

#ifndef OMIT_Init
PARTIAL_API int32_t Init() { return ++initCalls, 0; }
#endif
#ifndef OMIT_RegisterNotifyFunction
PARTIAL_API int32_t RegisterNotifyFunction(NotifyCallback) { return 0; }
#endif
#ifndef OMIT_Uninit
PARTIAL_API int32_t Uninit() { return 0; }
#endif
#ifndef OMIT_OpenAccountCenter
PARTIAL_API int32_t OpenAccountCenter() { return 0; }
#endif
#ifndef OMIT_SignIn
PARTIAL_API int32_t SignIn(const char*, const char*, const char*) { return 0; }
#endif
#ifndef OMIT_HasAccountChanged
PARTIAL_API int32_t HasAccountChanged() { return 0; }
#endif
#ifndef OMIT_IsAccountLoggedIn
PARTIAL_API int32_t IsAccountLoggedIn() { return 0; }
#endif
