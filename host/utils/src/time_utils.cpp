// Identifiers and the seconds clock; the clock can be pinned by tests.
#include <uuid/uuid.h>

#include <atomic>
#include <chrono>

#include "papyra_util.h"

namespace PapyraUtil {
namespace TimeUtils {
namespace {

std::atomic<bool> pinned{false};
std::atomic<int64_t> pinnedSeconds{0};

}  // namespace

std::string GenerateGUID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string("{") + text + "}";
}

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
