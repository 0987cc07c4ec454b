// SPDX-License-Identifier: Apache-2.0
// Binding of the account service: InitLumoModule, UninitLumoModule and the
// notify callback through which the service delivers authorization codes.
#include "account/account_binding.h"

#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "account/sign_in.h"
#include "account/token_cache.h"
#include "common/log_record.h"
#include "transport/http_request.h"
#include "common/exe_relative_path.h"
#include "platform/sleep.h"
#include "skyquill/skyquill.h"

namespace skyquill::account {
namespace {

constexpr const wchar_t kAccountLibrary[] = L"VIRorudovEvu.dll";
constexpr const wchar_t kBaseLibrary[] = L"lumocore_base.dll";
constexpr int32_t kInitAgain = 9;
constexpr int kInitRetries = 4;
constexpr uint32_t kInitRetryPauseMs = 500;
constexpr int32_t kCodeDelivered = 1;

std::unique_ptr<platform::DynamicLibrary> LoadBesideHost(
    const wchar_t* windowsName) {
  std::wstring path;
  if (!discovery::GetExeRelativePath(platform::LibraryFileName(windowsName),
                                     path)) {
    return nullptr;
  }
  return platform::DynamicLibrary::Load(path);
}

template <typename Fn>
Fn Resolve(const platform::DynamicLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(library.Symbol(name));
}

struct BindingState {
  // Serialises InitLumoModule and UninitLumoModule for their whole run.
  std::mutex changeLock;
  // Guards `current` only; a leaf, held for a copy of the pointer.
  std::mutex currentLock;
  std::shared_ptr<const AccountBinding> current;
  // What failed bindings loaded, kept until UninitLumoModule: a service
  // whose Init failed may still run code of its library.
  std::vector<std::shared_ptr<AccountBinding>> failedAttempts;
};

// Never destroyed: unloading the library must leave the binding to
// UninitLumoModule. Freeing the service from the library's own unload would
// run FreeLibrary inside the loader's detach and pull the code from under a
// notification thread still in the service. Built in static storage, so an
// Uninit before the unload leaves nothing on the heap.
BindingState& State() {
  alignas(BindingState) static unsigned char storage[sizeof(BindingState)];
  static BindingState* state = new (storage) BindingState();
  return *state;
}

void Publish(std::shared_ptr<const AccountBinding> binding) {
  BindingState& state = State();
  std::shared_ptr<const AccountBinding> earlier;
  {
    std::lock_guard<std::mutex> guard(state.currentLock);
    earlier = std::move(state.current);
    state.current = std::move(binding);
  }
  // `earlier` goes here, outside the leaf lock; a caller still holding it
  // keeps it until that caller is done.
}

// Runs every step on a binding of its own; only a complete one is
// published, so a failure leaves the binding in force as it was.
bool Bind(AccountBinding& binding) {
  static const char kTag[] = "InitLumoModule";
  LogInfo("Enter InitLumoModule.", kTag);

  binding.accountLibrary = LoadBesideHost(kAccountLibrary);
  if (!binding.accountLibrary) return false;
  const platform::DynamicLibrary& account = *binding.accountLibrary;
  binding.init = Resolve<InitFn>(account, "Init");
  binding.registerNotifyFunction =
      Resolve<RegisterNotifyFunctionFn>(account, "RegisterNotifyFunction");
  binding.uninit = Resolve<UninitFn>(account, "Uninit");
  binding.openAccountCenter =
      Resolve<OpenAccountCenterFn>(account, "OpenAccountCenter");
  binding.signIn = Resolve<SignInFn>(account, "SignIn");
  binding.hasAccountChanged =
      Resolve<HasAccountChangedFn>(account, "HasAccountChanged");
  binding.isAccountLoggedIn =
      Resolve<IsAccountLoggedInFn>(account, "IsAccountLoggedIn");
  if (!binding.init || !binding.registerNotifyFunction || !binding.uninit ||
      !binding.openAccountCenter || !binding.signIn ||
      !binding.hasAccountChanged || !binding.isAccountLoggedIn) {
    return false;
  }

  binding.baseLibrary = LoadBesideHost(kBaseLibrary);
  if (!binding.baseLibrary) return false;
  binding.checkBaseSdkVersion = Resolve<CheckBaseSdkVersionFn>(
      *binding.baseLibrary, "CheckBaseSdkVersion");
  if (!binding.checkBaseSdkVersion) return false;

  int32_t result = binding.init();
  if (result == kInitAgain) {
    for (int retry = 0; retry < kInitRetries; ++retry) {
      if (binding.uninit() != 0) break;
      platform::SleepMs(kInitRetryPauseMs);
      result = binding.init();
      if (result == 0) break;
      LogError("lumo init failed, result is : " + std::to_string(result), kTag);
    }
  }
  if (result != 0) {
    LogError("lumo init failed, result is : " + std::to_string(result), kTag);
    return false;
  }

  // The service may call back at any time once it holds the callback, also
  // after the host has unloaded this library: from here on the library
  // stays mapped, and a reload meets this very instance and its binding.
  if (!platform::PinModuleOf(
          reinterpret_cast<const void*>(&LUMONotifyCallback))) {
    LogError("library cannot be kept loaded, callback not registered", kTag);
    return false;
  }
  if (binding.registerNotifyFunction(&LUMONotifyCallback) != 0) return false;
  binding.signInEvent = platform::ManualResetEvent::Create();
  return binding.signInEvent != nullptr;
}

}  // namespace

bool InitModule() {
  BindingState& state = State();
  std::lock_guard<std::mutex> change(state.changeLock);
  auto binding = std::make_shared<AccountBinding>();
  if (!Bind(*binding)) {
    if (binding->accountLibrary) {
      state.failedAttempts.push_back(std::move(binding));
    }
    return false;
  }
  Publish(std::move(binding));
  return true;
}

void UninitModule() {
  BindingState& state = State();
  std::lock_guard<std::mutex> change(state.changeLock);
  Publish(nullptr);
  std::vector<std::shared_ptr<AccountBinding>>().swap(state.failedAttempts);
  // A cached token belongs to the binding that signed it in.
  ForgetPrintCloudToken();
  transport::CloseIdleConnections();
}

std::shared_ptr<const AccountBinding> CurrentBinding() {
  BindingState& state = State();
  std::lock_guard<std::mutex> guard(state.currentLock);
  return state.current;
}

void LUMONotifyCallback(int32_t type, const char* data, void* reserved) {
  static const char kTag[] = "LUMONotifyCallback";
  try {
    if (type != kCodeDelivered) return;
    if (data == nullptr) {
      LogInfo("get code is null", kTag);
      return;
    }
    LogInfo("get code success", kTag);
    PostHttpRequest(std::string(data));
  } catch (...) {
    // Nothing may unwind into the account service.
  }
}

}  // namespace skyquill::account
