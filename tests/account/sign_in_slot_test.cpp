// SPDX-License-Identifier: Apache-2.0
// The pairing of sign-ins and exchanges: each waiter takes only its own
// answer, late and stale ones never reach a later sign-in.
#include "account/sign_in_slot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "account/credential_set.h"
#include "platform/manual_reset_event.h"

namespace skyquill::account {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each test gets a fresh slot and event. The slot is handed only a raw pointer, so the event stays
// owned by the fixture.
class SignInSlotTest : public ::testing::Test {
 protected:
  SignInSlot slot_;
  std::unique_ptr<platform::ManualResetEvent> event_ =
      platform::ManualResetEvent::Create();
};

TEST_F(SignInSlotTest, AnswerGivenBeforeTheWaitIsTakenAtOnce) {
  const uint64_t ticket = slot_.Begin(kSmartHomeCredentials, event_.get());
  ASSERT_TRUE(slot_.Answer(ticket, "inline-token"));
  // "none" stands for no answer at all, which keeps it apart from an empty answer. The 60000 ms
  // are only an upper limit.
  EXPECT_EQ(slot_.Await(ticket, 60000).value_or("none"), "inline-token");
}

TEST_F(SignInSlotTest, WaiterWakesForItsAnswerFromAnotherThread) {
  const uint64_t ticket = slot_.Begin(kPrintCloudCredentials, event_.get());
  std::thread exchange([&] {
    // Gives the main thread time to enter Await, so that the answer has to wake it.
    std::this_thread::sleep_for(milliseconds(50));
    const auto claim = slot_.ClaimForCode();
    ASSERT_TRUE(claim.has_value());
    EXPECT_EQ(claim->ticket, ticket);
    EXPECT_EQ(claim->selector, kPrintCloudCredentials);
    EXPECT_TRUE(slot_.Answer(claim->ticket, "token"));
  });
  EXPECT_EQ(slot_.Await(ticket, 60000).value_or("none"), "token");
  exchange.join();
}

TEST_F(SignInSlotTest, LateAnswerOfAnEarlierSignInNeverReachesTheNext) {
  const uint64_t first = slot_.Begin(kPrintCloudCredentials, event_.get());
  // The claim is taken while the first sign-in is still open, like an exchange that has started
  // and then outlives its waiter.
  const auto firstClaim = slot_.ClaimForCode();
  ASSERT_TRUE(firstClaim.has_value());
  slot_.End(first);  // its waiter timed out

  const uint64_t second = slot_.Begin(kSmartHomeCredentials, event_.get());
  ASSERT_NE(first, second);
  std::thread exchanges([&] {
    std::this_thread::sleep_for(milliseconds(20));
    // The old ticket is refused although a sign-in is open. The pause after it gives a waiter
    // woken by mistake time to return without the right token.
    EXPECT_FALSE(slot_.Answer(firstClaim->ticket, "print-token"));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(slot_.Answer(second, "home-token"));
  });
  EXPECT_EQ(slot_.Await(second, 60000).value_or("none"), "home-token");
  exchanges.join();
}

TEST_F(SignInSlotTest, StaleSignalDoesNotEndALaterWait) {
  // A manual-reset event stays set until it is reset, so a wait that trusted the signal alone
  // would end at once.
  event_->Set();  // left over from an exchange nobody waited for
  const uint64_t ticket = slot_.Begin(kPrintCloudCredentials, event_.get());
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(slot_.Await(ticket, 300).has_value());
  // Allows 10 ms of timer tolerance below the 300 ms wait.
  EXPECT_GE(Clock::now() - start, milliseconds(290));
}

TEST_F(SignInSlotTest, NothingArrivesAfterTheSignInEnded) {
  const uint64_t ticket = slot_.Begin(kPrintCloudCredentials, event_.get());
  slot_.End(ticket);
  EXPECT_FALSE(slot_.ClaimForCode().has_value());
  EXPECT_FALSE(slot_.Answer(ticket, "late"));
  // A refused answer must not set the event either; waiting 0 ms only polls its state.
  EXPECT_EQ(event_->Wait(0), platform::WaitResult::kTimedOut);
  EXPECT_FALSE(slot_.Await(ticket, 0).has_value());
}

TEST_F(SignInSlotTest, FirstAnswerOfASignInWins) {
  const uint64_t ticket = slot_.Begin(kPrintCloudCredentials, event_.get());
  EXPECT_TRUE(slot_.Answer(ticket, ""));  // the endpoint said no
  EXPECT_FALSE(slot_.Answer(ticket, "second"));
  // The empty answer comes back as "" and not as "none": a refusal ends the wait with an empty
  // token, and the second answer does not replace it.
  EXPECT_EQ(slot_.Await(ticket, 1000).value_or("none"), "");
}

TEST_F(SignInSlotTest, WithoutAnEventOnlyAnAnswerAlreadyGivenCounts) {
  uint64_t ticket = slot_.Begin(kPrintCloudCredentials, nullptr);
  // With a null event nothing could wake the waiter, so Await yields no value. The same slot must
  // then still accept and hand over an answer given before the wait.
  EXPECT_FALSE(slot_.Await(ticket, 60000).has_value());
  slot_.End(ticket);
  ticket = slot_.Begin(kPrintCloudCredentials, nullptr);
  ASSERT_TRUE(slot_.Answer(ticket, "token"));
  EXPECT_EQ(slot_.Await(ticket, 60000).value_or("none"), "token");
}

}  // namespace
}  // namespace skyquill::account
