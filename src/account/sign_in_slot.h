// SPDX-License-Identifier: Apache-2.0
// Pairs each sign-in with the exchange that answers it, so that no sign-in
// takes a token it did not ask for: a late exchange, or one of an earlier
// sign-in, is dropped instead of handed to whoever waits next.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/manual_reset_event.h"

namespace skyquill::account {

class SignInSlot {
 public:
  struct Claim {
    uint64_t ticket;
    int32_t selector;  // credential set of the sign-in
  };

  // Opens a sign-in before SignIn is called (a code may arrive inside it):
  // a new ticket, its credential set and the event its waiter waits on.
  // Clears the event, so a stale signal never ends this wait.
  uint64_t Begin(int32_t selector, platform::ManualResetEvent* event);

  // Taken when a code arrives: the sign-in now waiting, or none.
  std::optional<Claim> ClaimForCode();

  // Hands an exchange's token (empty when the endpoint refused) to its
  // sign-in and signals it. False, with nothing stored or signalled, when
  // that sign-in no longer waits or already has its answer.
  bool Answer(uint64_t ticket, const std::string& token);

  // This sign-in's own answer, or none within `timeoutMs`.
  std::optional<std::string> Await(uint64_t ticket, uint32_t timeoutMs);

  // Closes the sign-in; what arrives for it later is dropped.
  void End(uint64_t ticket);

 private:
  // A leaf lock: nothing is taken under it but the event's own.
  std::mutex lock_;
  uint64_t lastTicket_ = 0;
  uint64_t waitingTicket_ = 0;  // 0 while no sign-in waits
  int32_t selector_ = 0;
  platform::ManualResetEvent* event_ = nullptr;
  bool answered_ = false;
  std::string token_;
};

// The process-wide slot of the sign-ins.
SignInSlot& TheSignInSlot();

}  // namespace skyquill::account
