// SPDX-License-Identifier: Apache-2.0
// A host installation folder as the product expects to find it: a copy of
// the host executable beside the product and host libraries, config/ with
// certificates, skyquill_config.xml, the route configuration, the encrypted
// credential files, the account stand-in's lumo_account.json,
// host_settings.json, and the run's own registry, log and application-data
// folders. skyquill-mkinstall and the tests' installation builder both lay
// folders out with this.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cloud_state.h"
#include "test_pki.h"

namespace skyquill::install {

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
  // symlinks of a versioned library are kept as links). An absolute entry
  // is copied from where it names, under its file name.
  std::string binDir;
  std::vector<std::string> libraries;
  // Where the files are written when not in the layout's folder: a folder
  // renamed into place afterwards. The files still name the layout's paths.
  std::string stagingDir;

  std::string caBundlePem;       // config/cacert.pem
  std::string smartHomeRootPem;  // config/smarthomerootcert.pem
  std::string skyquillConfigXml;
  nlohmann::json orbisConfig;
  // Plain XML texts the credential files hold, encrypted.
  std::string smartHomeCredentialXml;  // <corvo_key>secret</corvo_key>
  std::string printCredentialXml;      // <qz27_key>secret</qz27_key>
  nlohmann::json lumoAccount;
  nlohmann::json hostSettings;  // paths filled in by LayOut() when empty

  // Relative paths (as the constants above) that LayOut() does not write.
  std::set<std::string> omit;
};

// Everything pointing at the services of `state` behind the given origins
// (first user, clients by the build's client identifiers), with the product
// and host libraries found in `binDir`, the host's stand-ins in
// `hostLibDir` when that is given.
InstallationOptions InstallationOptionsFor(
    const cloud::TestPki& pki, const cloud::CloudState& state,
    const std::string& binDir,
    const std::string& oauthOrigin = "https://127.0.0.11",
    const std::string& smartHomeOrigin = "https://127.0.0.12",
    const std::string& printOrigin = "https://127.0.0.13",
    const std::string& hostLibDir = {});

// Credential file XML for one secret element.
std::string CredentialXml(const std::string& element,
                          const std::string& secret);

// Where things are in an installation folder.
class InstallationLayout {
 public:
  InstallationLayout(std::string dir, std::string exeName);

  const std::string& Dir() const { return dir_; }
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
  // The environment a host process of this installation needs:
  // SKYQUILL_HOST_SETTINGS and SKYQUILL_COMMON_APPDATA.
  std::map<std::string, std::string> HostEnv() const;

 private:
  std::string dir_;
  std::string exeName_;
};

// Lays the folder out; false with `error` naming the piece. The credential
// files are encrypted with the key in `keyFile` (64 hexadecimal digits),
// which is never copied anywhere.
bool LayOut(const InstallationOptions& options,
            const InstallationLayout& layout, const std::string& keyFile,
            std::string* error);

}  // namespace skyquill::install
