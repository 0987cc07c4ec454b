// SPDX-License-Identifier: Apache-2.0
// Saving and restoring environment variables around a test.
#include "scoped_environment.h"

#include <stdlib.h>

#include <atomic>

#include "temp_dir.h"

namespace skyquill::test {

// Records the old value of each variable before changing it and replays the records backwards on
// destruction. Set goes through Unset, so both add a record. UseHostSettings claims the process
// first, then writes the file, and sets the variable only once the file exists.
ScopedEnvironment::~ScopedEnvironment() {
  // Order matters when a name was set twice: "a" changed to "b" and then "c" records "a", "b", and
  // only the backward walk ends on "a".
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Unset(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
  const char* before = ::getenv(name.c_str());
  saved_.emplace_back(name, before != nullptr
                                ? std::optional<std::string>(before)
                                : std::nullopt);
  ::unsetenv(name.c_str());
}

::testing::AssertionResult ClaimHostSettings() {
  static std::atomic<bool> claimed{false};
  // exchange returns the old value, so just one caller succeeds, even across threads. The claim is
  // never given back, not even when writing the settings file then fails.
  if (!claimed.exchange(true)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the host settings were set up earlier in this process and are "
            "read once per process: run one such test per process (as "
            "ctest does, or with --gtest_filter)";
}

::testing::AssertionResult UseHostSettings(ScopedEnvironment& environment,
                                           const std::string& path,
                                           const std::string& json) {
  auto claimed = ClaimHostSettings();
  if (!claimed) return claimed;
  if (!WriteFileBytes(path, json)) {
    return ::testing::AssertionFailure() << "cannot write " << path;
  }
  environment.Set("SKYQUILL_HOST_SETTINGS", path);
  return ::testing::AssertionSuccess();
}

}  // namespace skyquill::test
