// SPDX-License-Identifier: Apache-2.0
// Stand-in of the maker's account service (libVIRorudovEvu): signs the
// configured test user in at the local cloud and delivers the authorization
// code through the registered callback, as "lumo_account.json" says. Every
// call is recorded in the call log, codes never.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "account_config.h"
#include "authorization_code.h"
#include "lumo_export.h"
#include "platform/exe_path.h"
#include "platform/module_path.h"

namespace lumo {
namespace {

using NotifyCallback = void (*)(int32_t type, const char* data, void* reserved);

constexpr int32_t kTypeCode = 1;
constexpr int32_t kTypeOther = 2;

// "lock" guards the callback and the call counters, "logLock" the appending to the call log. The
// counters run for the life of the process; neither Init nor Uninit resets them.
struct ServiceState {
  std::mutex lock;
  NotifyCallback callback = nullptr;
  size_t initCalls = 0;
  size_t uninitCalls = 0;
  size_t registerCalls = 0;
  size_t signInCalls = 0;
  size_t loggedInCalls = 0;
  std::mutex logLock;
};

// Never destroyed: a delivery thread may still run when the process ends.
ServiceState& State() {
  static ServiceState* state = new ServiceState();
  return *state;
}

// The configuration lies in the installation folder, beside the host
// executable and this library alike.
std::string ConfigPath() {
  // The address of a function in this library identifies the module whose path is wanted. If the
  // path cannot be found or cut to its folder, the bare file name is used, relative to the working
  // directory.
  std::string folder = skyquill::platform::ModulePathOf(
      reinterpret_cast<const void*>(&ConfigPath));
  if (folder.empty() || !skyquill::platform::RemoveFileSpec(folder)) {
    return "lumo_account.json";
  }
  return skyquill::platform::JoinPath(folder, "\\lumo_account.json");
}

// Each exported call reads the file anew, so an edit takes effect at the next call, while the call
// counters carry on from where they were.
AccountConfig Config() { return LoadAccountConfig(ConfigPath()); }

// Opens, appends and closes for each line. The stream is destroyed before the guard, so the line
// is written out while the lock is still held and lines from delivery threads do not mix.
void Record(const AccountConfig& config, const std::string& line) {
  if (config.callLog.empty()) return;
  std::lock_guard<std::mutex> guard(State().logLock);
  std::ofstream out(config.callLog, std::ios::app | std::ios::binary);
  out << line << '\n';
}

// The member pointer picks the counter that belongs to this sequence. Reading and advancing it
// under the lock gives concurrent calls different indexes. With results {5, 0}, successive calls
// return 5, 0, 0 and so on.
int32_t Sequenced(const std::vector<int32_t>& results,
                  size_t ServiceState::*calls) {
  ServiceState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return NthResult(results, (state.*calls)++, 0);
}

void Deliver(const AccountConfig& config, int32_t type, const char* data) {
  NotifyCallback callback = nullptr;
  {
    // The callback is copied under the lock but called after its release: it may call Init or
    // SignIn again, which take the same non-recursive mutex and would deadlock.
    std::lock_guard<std::mutex> guard(State().lock);
    callback = State().callback;
  }
  const std::string what =
      std::to_string(type) + (data == nullptr ? " null" : "");
  if (callback == nullptr) {
    Record(config, "Deliver " + what + " unregistered");
    return;
  }
  Record(config, "Deliver " + what);
  // "data" points into the caller's string and is valid only until the callback returns.
  callback(type, data, nullptr);
  // Written after the callback has returned, so a "Deliver" line without its "Delivered" means
  // that the callback is still running or did not return.
  Record(config, "Delivered " + what);
}

// Polls rather than sleeping a fixed time: the test writes the file when the
// code is due, whatever the machine's speed.
void HoldUntilFileExists(const AccountConfig& config, const std::string& file) {
  Record(config, "Holding");
  std::error_code ignored;
  // The error_code overload does not throw; an exception leaving a detached thread would end the
  // process. A failed check counts as "not there yet", and the wait has no time limit.
  while (!std::filesystem::exists(file, ignored)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void SignInAndDeliver(const AccountConfig& config, Delivery delivery,
                      int32_t delayMs, const std::string& gateFile,
                      const std::string& clientId, const std::string& scope) {
  std::string code;
  // Type 1 without text needs no code, so this case works without any request to the cloud.
  if (delivery != Delivery::kNull) {
    std::string failure;
    if (!RequestAuthorizationCode(config, clientId, scope, code, failure)) {
      Record(config, "AuthorizeFailed " + failure);
      return;
    }
  }
  // The delay starts once the code is there, so it adds to the time of the request. The gate file
  // is looked at after the delay. Inline delivery skips both and so does not hold up the SignIn
  // call it runs in.
  if (delivery != Delivery::kInline && delayMs > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
  if (delivery != Delivery::kInline && !gateFile.empty()) {
    HoldUntilFileExists(config, gateFile);
  }
  switch (delivery) {
    case Delivery::kThread:
    case Delivery::kInline:
      Deliver(config, kTypeCode, code.c_str());
      break;
    case Delivery::kNull:
      Deliver(config, kTypeCode, nullptr);
      break;
    case Delivery::kOtherType:
      Deliver(config, kTypeOther, code.c_str());
      break;
    case Delivery::kNever:
      break;
  }
}

}  // namespace
}  // namespace lumo

LUMO_API int32_t Init() {
  const lumo::AccountConfig config = lumo::Config();
  const int32_t result =
      lumo::Sequenced(config.initResults, &lumo::ServiceState::initCalls);
  lumo::Record(config, "Init " + std::to_string(result));
  return result;
}

// Leaves the registered callback in place, so a delivery still pending after this call reaches it.
LUMO_API int32_t Uninit() {
  const lumo::AccountConfig config = lumo::Config();
  const int32_t result =
      lumo::Sequenced(config.uninitResults, &lumo::ServiceState::uninitCalls);
  lumo::Record(config, "Uninit " + std::to_string(result));
  return result;
}

LUMO_API int32_t RegisterNotifyFunction(lumo::NotifyCallback callback) {
  const lumo::AccountConfig config = lumo::Config();
  const int32_t result = lumo::Sequenced(config.registerNotifyResults,
                                         &lumo::ServiceState::registerCalls);
  // A refused registration leaves the callback the service held before.
  if (result == 0) {
    // Sequenced has released the lock by now, so it can be taken again. Registering a null
    // callback with result 0 clears the registration, and Deliver then logs "unregistered".
    std::lock_guard<std::mutex> guard(lumo::State().lock);
    lumo::State().callback = callback;
  }
  lumo::Record(config, "RegisterNotifyFunction " + std::to_string(result));
  return result;
}

LUMO_API int32_t OpenAccountCenter() {
  lumo::Record(lumo::Config(), "OpenAccountCenter");
  return 0;
}

LUMO_API int32_t HasAccountChanged() {
  lumo::Record(lumo::Config(), "HasAccountChanged");
  return 0;
}

LUMO_API int32_t IsAccountLoggedIn() {
  const lumo::AccountConfig config = lumo::Config();
  const int32_t result = lumo::Sequenced(config.isAccountLoggedIn,
                                         &lumo::ServiceState::loggedInCalls);
  lumo::Record(config, "IsAccountLoggedIn " + std::to_string(result));
  return result;
}

LUMO_API int32_t SignIn(const char* clientId, const char* scope,
                        const char* extra) {
  const lumo::AccountConfig config = lumo::Config();
  // Copied into strings because a delivery thread can outlive the caller's buffers; null becomes
  // empty text.
  const std::string client = clientId != nullptr ? clientId : "";
  const std::string scopeText = scope != nullptr ? scope : "";
  size_t call = 0;
  {
    std::lock_guard<std::mutex> guard(lumo::State().lock);
    // One index serves all four SignIn sequences, so delivery, delay, gate file and result belong
    // to the same call even when calls overlap. Sequenced would advance the counter at each use.
    call = lumo::State().signInCalls++;
  }
  lumo::Record(config, "SignIn " + client + " " + scopeText);
  const lumo::Delivery delivery =
      lumo::NthResult(config.delivery, call, lumo::Delivery::kThread);
  const int32_t delayMs = lumo::NthResult(config.deliveryDelayMs, call, 0);
  const std::string gateFile =
      lumo::NthResult(config.deliverOnFile, call, std::string());
  // The callback runs on the caller's thread before SignIn returns, with no lock held.
  if (delivery == lumo::Delivery::kInline) {
    lumo::SignInAndDeliver(config, delivery, delayMs, gateFile, client,
                           scopeText);
  } else if (delivery != lumo::Delivery::kNever) {
    // std::thread copies its arguments, so the references in SignInAndDeliver refer to the
    // thread's own copies and stay valid after SignIn returns. kNever starts no thread and
    // requests no code.
    std::thread(lumo::SignInAndDeliver, config, delivery, delayMs, gateFile,
                client, scopeText)
        .detach();
  }
  // The result does not depend on the delivery: a call set to return an error may still deliver a
  // code.
  return lumo::NthResult(config.signInResults, call, 0);
}
