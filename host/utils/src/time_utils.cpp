// SPDX-License-Identifier: Apache-2.0
// The seconds clock; tests can pin it.
#include <atomic>
#include <chrono>

#include "papyra_util.h"

namespace PapyraUtil {
namespace TimeUtils {
namespace {

std::atomic<bool> pinned{false};
std::atomic<int64_t> pinnedSeconds{0};

}  // namespace

int64_t now_s() {
  if (pinned.load()) return pinnedSeconds.load();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetNowForTesting(int64_t seconds) {
  pinnedSeconds.store(seconds);
  pinned.store(true);
}

void ClearNowForTesting() { pinned.store(false); }

}  // namespace TimeUtils
}  // namespace PapyraUtil
