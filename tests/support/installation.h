// SPDX-License-Identifier: Apache-2.0
// Lays out a host installation folder against a TestCloud, the way the
// product expects to find it: a copy of the host executable beside the
// product and host libraries, config/ with certificates, skyquill_config.xml,
// the route configuration, the encrypted credential files, the account
// stand-in's lumo_account.json, host_settings.json, and the run's own
// registry, log and application-data folders.
//
//   TestCloud cloud; ASSERT_TRUE(cloud.Start());
//   auto options = DefaultInstallationOptions(cloud);
//   options.lumoAccount["isAccountLoggedIn"] = 11;   // change any piece
//   options.omit.insert("config/cacert.pem");         // or leave it out
//   Installation inst(options);
//   ASSERT_TRUE(inst.Build());
//   HostResult r = inst.RunHost({"init", "start", "P", dev.prodId});
//   EXPECT_EQ(r.Line("start")["rc"], 0);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cloud_state.h"
#include "host_process.h"
#include "installation_layout.h"
#include "scoped_environment.h"
#include "temp_dir.h"
#include "test_pki.h"

namespace skyquill::test {

class TestCloud;

// The layout itself is skyquill-mkinstall's; tests name its pieces here.
using install::CredentialXml;
using install::InstallationOptions;
using install::kCaBundleFile;
using install::kHostSettingsFile;
using install::kLumoAccountFile;
using install::kOrbisConfigFile;
using install::kPrintCredentialFile;
using install::kSkyquillConfigFile;
using install::kSmartHomeCredentialFile;
using install::kSmartHomeRootFile;

// Everything pointing at `cloud` (started or not; it must outlive the
// installation's runs).
InstallationOptions DefaultInstallationOptions(const TestCloud& cloud);

// The same from a PKI and a cloud state (first user, clients by the build's
// client identifiers), with this build's programs. The origins default to the
// fixed topology.
InstallationOptions InstallationOptionsFor(
    const cloud::TestPki& pki, const cloud::CloudState& state,
    const std::string& oauthOrigin = "https://127.0.0.11",
    const std::string& smartHomeOrigin = "https://127.0.0.12",
    const std::string& printOrigin = "https://127.0.0.13");

class Installation {
 public:
  explicit Installation(InstallationOptions options);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Lays the folder out; a failure names the piece.
  ::testing::AssertionResult Build();

  const std::string& Dir() const;
  std::string ExePath() const;
  std::string Path(const std::string& relative) const;
  // Inside the run folder <Dir>/run: log file, registry root, per-user and
  // common application data, the account stand-in's call log, the route
  // SDK's cache folder.
  std::string RunDir() const;
  std::string LogFile() const;
  std::string RegistryRoot() const;
  std::string UserAppData() const;
  std::string CommonAppData() const;
  std::string AccountCallLog() const;
  std::string OrbisCacheDir() const;

  // Writes or removes a file of the installation after Build().
  bool WriteFile(const std::string& relative, const std::string& bytes) const;
  bool RemoveFile(const std::string& relative) const;
  std::string ReadFile(const std::string& relative) const;
  std::string ReadLog() const;
  // Writes a string value into the run's registry store for the current
  // user, e.g. ("SOFTWARE\\Orvanta\\Papyra\\TMS\\Local", "526", "3").
  bool SetRegistryValue(const std::string& keyPath,
                        const std::string& valueName,
                        const std::string& value) const;

  // The environment a host process of this installation needs:
  // SKYQUILL_HOST_SETTINGS and SKYQUILL_COMMON_APPDATA.
  std::map<std::string, std::string> HostEnv() const;
  // Points this (test) process at the installation instead: executable path
  // (SetExecutablePathForTesting) and the two variables above, until the
  // installation is destroyed. The host utilities read their settings once
  // per process, so a second call in one process fails the test
  // (ClaimHostSettings).
  void UseInProcess() const;

  // Runs the installed host executable with `args`; `env` adds to HostEnv().
  HostResult RunHost(
      const std::vector<std::string>& args,
      const std::map<std::string, std::string>& env = {},
      std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  const InstallationOptions& Options() const;

 private:
  InstallationOptions options_;
  std::unique_ptr<TempDir> ownedDir_;
  std::string dir_;
  std::unique_ptr<install::InstallationLayout> layout_;
  // Set by UseInProcess: what the process environment was before.
  mutable std::unique_ptr<ScopedEnvironment> environment_;
};

}  // namespace skyquill::test
