// An installation laid out for in-process account tests: the account
// service stand-in beside a (pretend) host executable, the log and the
// stand-in's call log to look at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installation.h"
#include "log_reader.h"
#include "test_cloud.h"

namespace skyquill::account {

class AccountFixture : public ::testing::Test {
 protected:
  // Lays out the installation and points this process at it; `edit` may
  // change any piece first.
  ::testing::AssertionResult Install(
      const std::function<void(test::InstallationOptions&)>& edit = {});

  std::vector<test::LogEntry> Log() const;
  // Level-4 record texts, in order.
  std::vector<std::string> ErrorRecords() const;
  size_t CountLog(const std::string& text, int level = 0) const;
  // Records that start with `prefix`.
  size_t CountLogStartingWith(const std::string& prefix, int level = 0) const;

  std::vector<std::string> Calls() const;  // the stand-in's call log
  size_t CountCalls(const std::string& prefix) const;
  // Waits (generously) until the call log has `count` lines with `prefix`.
  bool WaitForCalls(const std::string& prefix, size_t count) const;

  test::TestCloud cloud_;
  std::unique_ptr<test::Installation> installation_;
};

}  // namespace skyquill::account
