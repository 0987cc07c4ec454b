// Binding of the account service: InitLumoModule, UninitLumoModule and the
// notify callback through which the service delivers authorization codes.
#include "account/account_binding.h"

#include <string>

#include "account/sign_in.h"
#include "common/log_record.h"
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

void ReleaseBinding(AccountBinding& binding) {
  binding.accountLibrary.reset();
  binding.baseLibrary.reset();
  binding.signInEvent.reset();
  binding.init = nullptr;
  binding.registerNotifyFunction = nullptr;
  binding.uninit = nullptr;
  binding.openAccountCenter = nullptr;
  binding.signIn = nullptr;
  binding.hasAccountChanged = nullptr;
  binding.isAccountLoggedIn = nullptr;
  binding.checkBaseSdkVersion = nullptr;
}

bool Bind(AccountBinding& binding) {
  static const char kTag[] = "InitLumoModule";
  LogInfo("Enter InitLumoModule.", kTag);
  // A second binding without UninitLumoModule first lets go of the earlier
  // one's libraries and event instead of leaking them.
  ReleaseBinding(binding);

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

  if (binding.registerNotifyFunction(&LUMONotifyCallback) != 0) return false;
  binding.signInEvent = platform::ManualResetEvent::Create();
  return binding.signInEvent != nullptr;
}

}  // namespace

AccountBinding& Binding() {
  static AccountBinding binding;
  return binding;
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

bool InitLumoModule() {
  try {
    return skyquill::account::Bind(skyquill::account::Binding());
  } catch (...) {
    return false;
  }
}

void UninitLumoModule() {
  try {
    skyquill::account::ReleaseBinding(skyquill::account::Binding());
  } catch (...) {
  }
}
