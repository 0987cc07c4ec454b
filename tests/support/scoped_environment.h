// SPDX-License-Identifier: Apache-2.0
// Environment variables set for one test and put back when it ends, so a
// test leaves the process as it found it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skyquill::test {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // Puts back every variable it set (or removes it), the last set first.
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The host utilities read their settings once per process, so a test that
// sets them up can pass only as the first such test of its process (ctest
// runs each test in a process of its own). Fails, saying so, on a second
// call in one process.
::testing::AssertionResult ClaimHostSettings();

// ClaimHostSettings, then writes `json` as a host settings file at `path`
// and points the host utilities at it (SKYQUILL_HOST_SETTINGS) while
// `environment` lives.
::testing::AssertionResult UseHostSettings(ScopedEnvironment& environment,
                                           const std::string& path,
                                           const std::string& json);

}  // namespace skyquill::test
