// SPDX-License-Identifier: Apache-2.0
// An installation laid out for in-process account tests: the account
// service stand-in beside a (pretend) host executable, the log and the
// stand-in's call log to look at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud_topology.h"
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

// Sign-ins against the running local cloud: starts it, lays out the
// installation, captures standard output and binds the account service.
// At the end, waits for the stand-in's deliveries to finish and checks that
// no code, secret, password or token reached the log, the call log or
// standard output.
class SignInFixture : public AccountFixture {
 protected:
  ::testing::AssertionResult StartAndBind(
      const std::function<void(test::InstallationOptions&)>& edit = {});
  void TearDown() override;

  // What the process wrote to standard output so far; ends the capture.
  const std::string& Stdout();
  // The token requests that reached the cloud.
  size_t TokenRequests();
  // The scope the cloud issued `token` for; empty for a token it never
  // issued.
  std::string ScopeOf(const std::string& token);

 private:
  bool capturing_ = false;
  std::string stdout_;
};

}  // namespace skyquill::account
