// SPDX-License-Identifier: Apache-2.0
// Binding of the account service: its libraries, entry points and the
// sign-in event, from InitLumoModule to UninitLumoModule.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dynamic_library.h"
#include "platform/manual_reset_event.h"

namespace skyquill::account {

using NotifyCallback = void (*)(int32_t type, const char* data, void* reserved);
using InitFn = int32_t (*)();
using UninitFn = int32_t (*)();
using RegisterNotifyFunctionFn = int32_t (*)(NotifyCallback callback);
using OpenAccountCenterFn = int32_t (*)();
using SignInFn = int32_t (*)(const char* clientId, const char* scope,
                             const char* extra);
using HasAccountChangedFn = int32_t (*)();
using IsAccountLoggedInFn = int32_t (*)();
using CheckBaseSdkVersionFn = int32_t (*)();

// One binding. Published only once every step of InitLumoModule has
// succeeded, and never changed afterwards.
struct AccountBinding {
  std::unique_ptr<platform::DynamicLibrary> accountLibrary;
  std::unique_ptr<platform::DynamicLibrary> baseLibrary;
  InitFn init = nullptr;
  RegisterNotifyFunctionFn registerNotifyFunction = nullptr;
  UninitFn uninit = nullptr;
  OpenAccountCenterFn openAccountCenter = nullptr;
  SignInFn signIn = nullptr;
  HasAccountChangedFn hasAccountChanged = nullptr;
  IsAccountLoggedInFn isAccountLoggedIn = nullptr;
  CheckBaseSdkVersionFn checkBaseSdkVersion = nullptr;
  // Declared last so that it goes before the libraries.
  std::unique_ptr<platform::ManualResetEvent> signInEvent;
};

// The bodies of InitLumoModule and UninitLumoModule, serialised under one
// lock. InitModule publishes a binding only once every step succeeded.
bool InitModule();
void UninitModule();

// The binding in force, or null while the module is not bound. A caller
// holds it for as long as it uses the service: its libraries and its event
// then outlive an UninitLumoModule or a second InitLumoModule on another
// thread, and go when the last holder lets go.
std::shared_ptr<const AccountBinding> CurrentBinding();

// Registered with the account service; delivers authorization codes.
void LUMONotifyCallback(int32_t type, const char* data, void* reserved);

}  // namespace skyquill::account
