// SPDX-License-Identifier: Apache-2.0
// Tickets and answers of the sign-ins.
#include "account/sign_in_slot.h"

#include <chrono>

#include "platform/secure_wipe.h"

namespace skyquill::account {

uint64_t SignInSlot::Begin(int32_t selector,
                           platform::ManualResetEvent* event) {
  std::lock_guard<std::mutex> guard(lock_);
  waitingTicket_ = ++lastTicket_;
  selector_ = selector;
  event_ = event;
  answered_ = false;
  platform::WipeText(token_);
  if (event_ != nullptr) event_->Reset();
  return waitingTicket_;
}

std::optional<SignInSlot::Claim> SignInSlot::ClaimForCode() {
  std::lock_guard<std::mutex> guard(lock_);
  if (waitingTicket_ == 0) return std::nullopt;
  return Claim{waitingTicket_, selector_};
}

bool SignInSlot::Answer(uint64_t ticket, const std::string& token) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ticket == 0 || ticket != waitingTicket_ || answered_) return false;
  token_ = token;
  answered_ = true;
  if (event_ != nullptr) event_->Set();
  return true;
}

std::optional<std::string> SignInSlot::Await(uint64_t ticket,
                                             uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    platform::ManualResetEvent* event = nullptr;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (ticket != waitingTicket_) return std::nullopt;
      if (answered_) return token_;
      event = event_;
    }
    const Clock::duration left = deadline - Clock::now();
    if (event == nullptr || left <= Clock::duration::zero()) {
      return std::nullopt;
    }
    const auto leftMs =
        std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Only Answer signals the event, and only for the ticket that waits, so
    // a wake-up without an answer can only be a failed wait.
    if (event->Wait(static_cast<uint32_t>(leftMs)) ==
        platform::WaitResult::kFailed) {
      std::lock_guard<std::mutex> guard(lock_);
      if (ticket == waitingTicket_ && answered_) return token_;
      return std::nullopt;
    }
  }
}

void SignInSlot::End(uint64_t ticket) {
  std::lock_guard<std::mutex> guard(lock_);
  if (ticket != waitingTicket_) return;
  waitingTicket_ = 0;
  answered_ = false;
  // The waiter has its copy; this one goes at once, not at the next sign-in.
  platform::WipeText(token_);
  if (event_ != nullptr) event_->Reset();
  event_ = nullptr;
}

SignInSlot& TheSignInSlot() {
  static SignInSlot slot;
  return slot;
}

}  // namespace skyquill::account
