// The in-process installation of the account tests.
#include "account_fixture.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "printer_util.h"
#include "temp_dir.h"

namespace skyquill::account {

::testing::AssertionResult AccountFixture::Install(
    const std::function<void(test::InstallationOptions&)>& edit) {
  test::InstallationOptions options = test::DefaultInstallationOptions(cloud_);
  if (edit) edit(options);
  installation_ = std::make_unique<test::Installation>(options);
  ::testing::AssertionResult built = installation_->Build();
  if (!built) return built;
  installation_->UseInProcess();
  // The host utility library keeps its own copy of the executable's path.
  PrinterUtil::SetExecutablePathForTesting(installation_->ExePath());
  return ::testing::AssertionSuccess();
}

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

}  // namespace skyquill::account
