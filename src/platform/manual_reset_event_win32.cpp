// SPDX-License-Identifier: Apache-2.0
// Manual-reset event over a Win32 event object.
#include "platform/manual_reset_event.h"

#include <windows.h>

#include <new>

namespace skyquill::platform {
namespace {

struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};

class Win32ManualResetEvent final : public ManualResetEvent {
 public:
  explicit Win32ManualResetEvent(HANDLE handle) : handle_(handle) {}

  void Set() override { SetEvent(handle_.get()); }
  void Reset() override { ResetEvent(handle_.get()); }

  WaitResult Wait(uint32_t timeoutMs) override {
    // kInfinite is INFINITE, so it passes through unchanged.
    switch (WaitForSingleObject(handle_.get(), timeoutMs)) {
      case WAIT_OBJECT_0:
        return WaitResult::kSignaled;
      case WAIT_TIMEOUT:
        return WaitResult::kTimedOut;
      default:
        return WaitResult::kFailed;
    }
  }

 private:
  std::unique_ptr<void, HandleCloser> handle_;
};

}  // namespace

std::unique_ptr<ManualResetEvent> ManualResetEvent::Create() {
  // No security attributes, manual reset, non-signalled, unnamed.
  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (handle == nullptr) return nullptr;
  auto* event = new (std::nothrow) Win32ManualResetEvent(handle);
  if (event == nullptr) CloseHandle(handle);
  return std::unique_ptr<ManualResetEvent>(event);
}

}  // namespace skyquill::platform
