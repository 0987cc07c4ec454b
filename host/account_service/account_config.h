// SPDX-License-Identifier: Apache-2.0
// The account service stand-in's configuration, "lumo_account.json" in the
// installation folder: what each contract point of the service answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

enum class Delivery {
  kThread,     // the code on a thread of its own, after the delay
  kInline,     // the code from inside SignIn, before it returns
  kNever,      // no notification at all
  kNull,       // type 1 without text (on its own thread)
  kOtherType,  // type 2 with the code (on its own thread)
};

struct AccountConfig {
  std::string authorizeUrl;
  std::string caFile;
  std::string user;
  std::string password;
  // The i-th call gets element i; the last one repeats.
  std::vector<int32_t> initResults{0};
  std::vector<int32_t> uninitResults{0};
  std::vector<int32_t> registerNotifyResults{0};
  std::vector<int32_t> signInResults{0};
  std::vector<int32_t> isAccountLoggedIn{0};
  std::vector<Delivery> delivery{Delivery::kThread};
  std::vector<int32_t> deliveryDelayMs{0};
  // Per SignIn: when not empty, the code, once obtained, is held until this
  // file exists, so a test decides when it arrives (test-only).
  std::vector<std::string> deliverOnFile{""};
  std::string callLog;
};

// Defaults where the file or a member is missing or malformed.
AccountConfig ParseAccountConfig(const std::string& text);
AccountConfig LoadAccountConfig(const std::string& path);

template <typename T>
T NthResult(const std::vector<T>& sequence, size_t index, T fallback) {
  if (sequence.empty()) return fallback;
  return sequence[index < sequence.size() ? index : sequence.size() - 1];
}

}  // namespace lumo
