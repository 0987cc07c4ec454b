// SPDX-License-Identifier: Apache-2.0
// Manual-reset event over a mutex and a condition variable. Waits use the
// steady clock so a change of the wall clock never stretches a time-out.
#include "platform/manual_reset_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace skyquill::platform {
namespace {

class PosixManualResetEvent final : public ManualResetEvent {
 public:
  void Set() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      signaled_ = true;
    }
    changed_.notify_all();
  }

  void Reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    signaled_ = false;
  }

  WaitResult Wait(uint32_t timeoutMs) override {
    std::unique_lock<std::mutex> guard(lock_);
    if (timeoutMs == kInfinite) {
      changed_.wait(guard, [this] { return signaled_; });
      return WaitResult::kSignaled;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return changed_.wait_until(guard, deadline, [this] { return signaled_; })
               ? WaitResult::kSignaled
               : WaitResult::kTimedOut;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signaled_ = false;
};

}  // namespace

std::unique_ptr<ManualResetEvent> ManualResetEvent::Create() {
  return std::unique_ptr<ManualResetEvent>(new (std::nothrow)
                                               PosixManualResetEvent());
}

}  // namespace skyquill::platform
