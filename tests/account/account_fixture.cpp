// SPDX-License-Identifier: Apache-2.0
// The in-process installation of the account tests.
#include "account_fixture.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "account/account_binding.h"
#include "secret_scan.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"

namespace skyquill::account {

::testing::AssertionResult AccountFixture::Install(
    const std::function<void(test::InstallationOptions&)>& edit) {
  // `edit` runs on the filled-in defaults and before the installation is made from them, so its
  // changes win.
  test::InstallationOptions options = test::DefaultInstallationOptions(cloud_);
  // An empty std::function would throw when called.
  if (edit) edit(options);
  // Set before Build, so TearDown does its full work even when the build fails.
  installation_ = std::make_unique<test::Installation>(options);
  ::testing::AssertionResult built = installation_->Build();
  if (!built) return built;
  installation_->UseInProcess();
  // The host utility library keeps its own copy of the executable's path.
  return ::testing::AssertionSuccess();
}

// Reads the file anew on each call, so a result does not grow with later records.
std::vector<test::LogEntry> AccountFixture::Log() const {
  return test::ReadLogFile(installation_->LogFile());
}

std::vector<std::string> AccountFixture::ErrorRecords() const {
  std::vector<std::string> texts;
  for (const test::LogEntry& entry : Log()) {
    if (entry.level == 4) texts.push_back(entry.text);
  }
  return texts;
}

size_t AccountFixture::CountLog(const std::string& text, int level) const {
  return test::CountRecords(Log(), text, level);
}

// Level 0 counts records of every level. A text shorter than the prefix never matches.
size_t AccountFixture::CountLogStartingWith(const std::string& prefix,
                                            int level) const {
  size_t count = 0;
  for (const test::LogEntry& entry : Log()) {
    if ((level == 0 || entry.level == level) &&
        entry.text.compare(0, prefix.size(), prefix) == 0) {
      ++count;
    }
  }
  return count;
}

// One element per line of the call log, in file order; a final line break adds no empty element.
std::vector<std::string> AccountFixture::Calls() const {
  std::istringstream in(test::ReadFileBytes(installation_->AccountCallLog()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t AccountFixture::CountCalls(const std::string& prefix) const {
  size_t count = 0;
  for (const std::string& line : Calls()) {
    if (line.compare(0, prefix.size(), prefix) == 0) ++count;
  }
  return count;
}

// Rereads the call log about every 20 ms until at least `count` lines start with `prefix`; a count
// of 0 succeeds at once. The count is taken again after each sleep before the deadline is looked
// at, so calls that arrive during the last sleep still succeed.
bool AccountFixture::WaitForCalls(const std::string& prefix,
                                  size_t count) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (CountCalls(prefix) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

::testing::AssertionResult SignInFixture::StartAndBind(
    const std::function<void(test::InstallationOptions&)>& edit) {
  ::testing::AssertionResult started = cloud_.Start();
  // The cloud has to be up before Install, which derives the default options from it.
  if (!started) return started;
  ::testing::AssertionResult installed = Install(edit);
  if (!installed) return installed;
  ::testing::internal::CaptureStdout();
  // Set before the module starts, so that Stdout() ends the capture even when InitLumoModule
  // fails.
  capturing_ = true;
  if (!InitLumoModule()) {
    return ::testing::AssertionFailure() << "InitLumoModule failed";
  }
  return ::testing::AssertionSuccess();
}

// The first call ends the capture and keeps its text; later calls return that same text, without
// anything printed since.
const std::string& SignInFixture::Stdout() {
  if (capturing_) {
    stdout_ = ::testing::internal::GetCapturedStdout();
    capturing_ = false;
  }
  return stdout_;
}

size_t SignInFixture::TokenRequests() {
  return cloud_->RequestsTo(cloud::Service::kOAuth, cloud::kTokenPath).size();
}

// Empty for an unknown token, as for one issued with an empty scope.
std::string SignInFixture::ScopeOf(const std::string& token) {
  for (const cloud::IssuedToken& issued : cloud_->IssuedTokens()) {
    if (issued.token == token) return issued.scope;
  }
  return {};
}

void SignInFixture::TearDown() {
  // Nothing was installed, as when the cloud did not start, so there is no module to stop and no
  // log to scan.
  if (!installation_) return;
  // A delivery still inside the product must finish before the process
  // ends and its state goes away.
  size_t started = 0;
  for (const std::string& line : Calls()) {
    // The 8 characters include the space, which keeps "Delivered " lines out. Three "Deliver "
    // lines, one of them with "unregistered", make `started` 2.
    if (line.compare(0, 8, "Deliver ") == 0 &&
        line.find("unregistered") == std::string::npos) {
      ++started;
    }
  }
  // EXPECT rather than ASSERT, so the module is still shut down and the scans still run after a
  // time-out.
  EXPECT_TRUE(WaitForCalls("Delivered ", started));
  UninitLumoModule();
  // Collected after the shutdown, so the scans below also cover what the shutdown itself writes.
  const std::vector<std::string> secrets = cloud_.Secrets();
  EXPECT_TRUE(test::ContainsNoSecret(installation_->ReadLog(), secrets, "log"));
  EXPECT_TRUE(test::ContainsNoSecret(
      test::ReadFileBytes(installation_->AccountCallLog()), secrets,
      "call log"));
  // Kept in a variable because it also decides whether the captured text is printed: a secret
  // found in it must not reach the real output.
  const ::testing::AssertionResult clean =
      test::ContainsNoSecret(Stdout(), secrets, "standard output");
  EXPECT_TRUE(clean);
  // The capture also took gtest's own messages; hand them on when that is
  // safe.
  if (clean) std::fputs(Stdout().c_str(), stdout);
}

}  // namespace skyquill::account
