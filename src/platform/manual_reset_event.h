// SPDX-License-Identifier: Apache-2.0
// A manual-reset event: once set it stays signalled until reset.
#pragma once

#include <cstdint>
#include <memory>

namespace skyquill::platform {

enum class WaitResult { kSignaled, kTimedOut, kFailed };

// A time-out that never expires (INFINITE).
constexpr uint32_t kInfinite = 0xFFFFFFFF;

class ManualResetEvent {
 public:
  // Created non-signalled; null when the event cannot be created.
  static std::unique_ptr<ManualResetEvent> Create();

  virtual ~ManualResetEvent() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  virtual WaitResult Wait(uint32_t timeoutMs) = 0;
};

}  // namespace skyquill::platform
