// SPDX-License-Identifier: Apache-2.0
// Lays out host installation folders for end-to-end scenarios.
#include "installation.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "build_paths.h"
#include "platform/exe_path.h"
#include "printer_util.h"
#include "skyquill_build_settings.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Turns a PKI and a cloud state into layout options, has the install library write the folder, and
// points product code at it, either in a child process or in this one. The constructor fills in
// blank options and fixes the paths in one layout object, which the path getters only query, so
// they work before anything is written. Build writes the files, so it has to succeed before
// RunHost can start the installed program. UseInProcess changes process-wide state, which stays
// changed until the destructor runs.
InstallationOptions InstallationOptionsFor(const cloud::TestPki& pki,
                                           const cloud::CloudState& state,
                                           const std::string& oauthOrigin,
                                           const std::string& smartHomeOrigin,
                                           const std::string& printOrigin) {
  return install::InstallationOptionsFor(pki, state, BinDir(), oauthOrigin,
                                         smartHomeOrigin, printOrigin);
}

InstallationOptions DefaultInstallationOptions(const TestCloud& cloud) {
  const cloud::CloudOptions& co = cloud.Options();
  auto origin = [](const cloud::ServiceOptions& s) {
    std::string o = "https://" + s.address;
    if (s.port != cloud::kDefaultPort && s.port != 0) {
      o += ":" + std::to_string(s.port);
    }
    return o;
  };
  return InstallationOptionsFor(cloud.Pki(), co.state, origin(co.oauth),
                                origin(co.smartHome), origin(co.print));
}

Installation::Installation(InstallationOptions options)
    : options_(std::move(options)) {
  // With no root given, this object holds the temporary folder for as long as it lives. A root
  // from the caller is used as it stands and is not owned here.
  if (options_.root.empty()) {
    ownedDir_ = std::make_unique<TempDir>("skyquill-install");
    dir_ = ownedDir_->Path();
  } else {
    dir_ = options_.root;
  }
  if (options_.binDir.empty()) options_.binDir = BinDir();
  // These defaults build on each other, so their order counts: a binDir of "/b" with the rest
  // blank gives the program "/b/skyquill-testhost" and then the name "skyquill-testhost".
  if (options_.hostProgram.empty()) {
    options_.hostProgram = options_.binDir + "/skyquill-testhost";
  }
  if (options_.exeName.empty()) {
    options_.exeName = fs::path(options_.hostProgram).filename().string();
  }
  layout_ = std::make_unique<install::InstallationLayout>(dir_, options_.exeName);
}

Installation::~Installation() {
  // Set only by UseInProcess, so an installation that merely ran child processes leaves the
  // executable paths alone. The variables go back just after this body, when the member itself is
  // destroyed.
  if (environment_) {
    platform::SetExecutablePathForTesting("");
    PrinterUtil::SetExecutablePathForTesting("");
  }
}

::testing::AssertionResult Installation::Build() {
  std::string error;
  if (!install::LayOut(options_, *layout_, SKYQUILL_CREDENTIAL_KEY_PATH,
                       &error)) {
    return ::testing::AssertionFailure() << "installation: " << error;
  }
  return ::testing::AssertionSuccess();
}

const std::string& Installation::Dir() const { return dir_; }
std::string Installation::ExePath() const { return layout_->ExePath(); }
std::string Installation::Path(const std::string& relative) const {
  return layout_->Path(relative);
}
std::string Installation::RunDir() const { return layout_->RunDir(); }
std::string Installation::LogFile() const { return layout_->LogFile(); }
std::string Installation::RegistryRoot() const {
  return layout_->RegistryRoot();
}
std::string Installation::UserAppData() const { return layout_->UserAppData(); }
std::string Installation::CommonAppData() const {
  return layout_->CommonAppData();
}
std::string Installation::AccountCallLog() const {
  return layout_->AccountCallLog();
}
std::string Installation::OrbisCacheDir() const {
  return layout_->OrbisCacheDir();
}

bool Installation::WriteFile(const std::string& relative,
                             const std::string& bytes) const {
  return WriteFileBytes(Path(relative), bytes);
}

bool Installation::RemoveFile(const std::string& relative) const {
  std::error_code ec;
  // The error code keeps this from throwing. The result is false both when the file was not there
  // and when removing it failed.
  return fs::remove(Path(relative), ec);
}

std::string Installation::ReadFile(const std::string& relative) const {
  return ReadFileBytes(Path(relative));
}

std::string Installation::ReadLog() const { return ReadFileBytes(LogFile()); }

bool Installation::SetRegistryValue(const std::string& keyPath,
                                    const std::string& valueName,
                                    const std::string& value) const {
  std::string key = platform::NativeSeparators(keyPath);
  while (!key.empty() && key.front() == '/') key.erase(0, 1);
  // A key is a folder and a value is a file in it. For user 1000, key "/SOFTWARE/X" with value
  // name "526" becomes HKEY_USERS/S-1-22-1-1000/SOFTWARE/X/526 under the registry root.
  std::string folder = RegistryRoot() + "/HKEY_USERS/S-1-22-1-" +
                       std::to_string(::getuid()) + "/" + key;
  return MakeDirs(folder) && WriteFileBytes(folder + "/" + valueName, value);
}

std::map<std::string, std::string> Installation::HostEnv() const {
  return layout_->HostEnv();
}

void Installation::UseInProcess() const {
  // A failed claim is not fatal here: the test is marked as failed, but the process is still
  // pointed at this installation.
  EXPECT_TRUE(ClaimHostSettings());
  // The host utility library keeps its own copy of the executable path.
  platform::SetExecutablePathForTesting(ExePath());
  PrinterUtil::SetExecutablePathForTesting(ExePath());
  // A repeated call keeps the same object, because it holds the values from before the first call.
  if (!environment_) environment_ = std::make_unique<ScopedEnvironment>();
  for (const auto& [name, value] : HostEnv()) environment_->Set(name, value);
}

HostResult Installation::RunHost(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env,
                                 std::chrono::milliseconds timeout) const {
  std::map<std::string, std::string> all = HostEnv();
  // Assigning by name lets the caller's value win over the installation's own for the same
  // variable.
  for (const auto& [name, value] : env) all[name] = value;
  return RunProgram(ExePath(), args, all, timeout, RunDir());
}

const InstallationOptions& Installation::Options() const { return options_; }

}  // namespace skyquill::test
