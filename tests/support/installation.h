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
#include "scoped_environment.h"
#include "temp_dir.h"
#include "test_pki.h"

namespace skyquill::test {

class TestCloud;

// Relative paths inside the installation, POSIX separators.
inline constexpr char kCaBundleFile[] = "config/cacert.pem";
inline constexpr char kSmartHomeRootFile[] = "config/smarthomerootcert.pem";
inline constexpr char kSkyquillConfigFile[] =
    "config/local_config/skyquill_config.xml";
inline constexpr char kOrbisConfigFile[] =
    "config/local_config/orbisConfig.json";
inline constexpr char kSmartHomeCredentialFile[] =
    "config/local_config/code_to_at.dat";
inline constexpr char kPrintCredentialFile[] =
    "config/local_config/print_code_to_at.dat";
inline constexpr char kLumoAccountFile[] = "lumo_account.json";
inline constexpr char kHostSettingsFile[] = "host_settings.json";

struct InstallationOptions {
  // Folder to lay out; empty: a new temp folder owned by the Installation.
  std::string root;
  // Program copied in as the host executable (default
  // <build>/bin/skyquill-testhost) and the name of the copy (default: the
  // program's file name).
  std::string hostProgram;
  std::string exeName;
  // Files copied from binDir beside the executable (those that exist;
  // symlinks of a versioned library are kept as links).
  std::string binDir;
  std::vector<std::string> libraries;

  std::string caBundlePem;       // config/cacert.pem
  std::string smartHomeRootPem;  // config/smarthomerootcert.pem
  std::string skyquillConfigXml;
  nlohmann::json orbisConfig;
  // Plain XML texts the credential tool encrypts.
  std::string smartHomeCredentialXml;  // <corvo_key>secret</corvo_key>
  std::string printCredentialXml;      // <qz27_key>secret</qz27_key>
  nlohmann::json lumoAccount;
  nlohmann::json hostSettings;  // paths filled in by Build() when empty

  // Relative paths (as the constants above) that Build() does not write.
  std::set<std::string> omit;
};

// Everything pointing at `cloud` (started or not; it must outlive the
// installation's runs).
InstallationOptions DefaultInstallationOptions(const TestCloud& cloud);

// The same from a PKI and a cloud state (first user, clients by the build's
// client identifiers): what the demo's installation command uses.
// The origins default to the fixed topology.
InstallationOptions InstallationOptionsFor(
    const cloud::TestPki& pki, const cloud::CloudState& state,
    const std::string& oauthOrigin = "https://127.0.0.11",
    const std::string& smartHomeOrigin = "https://127.0.0.12",
    const std::string& printOrigin = "https://127.0.0.13");

// Credential file XML for one secret element.
std::string CredentialXml(const std::string& element,
                          const std::string& secret);

class Installation {
 public:
  explicit Installation(InstallationOptions options);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Lays the folder out; a failure names the piece. A missing credential
  // tool is only a warning (the files are then absent).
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
  // Set by UseInProcess: what the process environment was before.
  mutable std::unique_ptr<ScopedEnvironment> environment_;
};

}  // namespace skyquill::test
