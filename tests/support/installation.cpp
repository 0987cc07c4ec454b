// Lays out host installation folders for end-to-end scenarios.
#include "installation.h"

#include "printer_util.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "build_paths.h"
#include "cloud_topology.h"
#include "platform/exe_path.h"
#include "printer_util.h"
#include "skyquill_build_settings.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

namespace fs = std::filesystem;

const char* const kNamedLibraries[] = {"libovutils.so", "liborbis.so",
                                       "libVIRorudovEvu.so",
                                       "liblumocore_base.so"};

std::string SecretOf(const cloud::CloudState& state, const char* clientId) {
  for (const auto& c : state.clients) {
    if (c.clientId == clientId) return c.secret;
  }
  return {};
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Hard links are cheap and keep /proc/self/exe inside the installation;
// across file systems fall back to a copy.
bool LinkOrCopy(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  fs::remove(to, ec);
  if (fs::is_symlink(from, ec)) {
    fs::copy_symlink(from, to, ec);
  } else {
    fs::create_hard_link(from, to, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    }
  }
  if (ec) *error = "copy " + from.string() + ": " + ec.message();
  return !ec;
}

}  // namespace

std::string CredentialXml(const std::string& element,
                          const std::string& secret) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<credentials><" +
         element + ">" + XmlEscaped(secret) + "</" + element +
         "></credentials>\n";
}

InstallationOptions InstallationOptionsFor(const cloud::TestPki& pki,
                                           const cloud::CloudState& state,
                                           const std::string& oauthOrigin,
                                           const std::string& smartHomeOrigin,
                                           const std::string& printOrigin) {
  InstallationOptions o;
  o.binDir = BinDir();
  o.hostProgram = o.binDir + "/skyquill-testhost";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(o.binDir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("libskyquill.so", 0) == 0) o.libraries.push_back(name);
  }
  for (const char* name : kNamedLibraries) o.libraries.push_back(name);
  o.caBundlePem = ReadFileBytes(pki.caCert);
  o.smartHomeRootPem = ReadFileBytes(pki.smartHomeRoot);
  o.skyquillConfigXml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config oauth_host=\"" +
      XmlEscaped(oauthOrigin) + "\" printer_cloud_scope=\"" +
      cloud::kPrintScope + "\" domora_scope=\"" + cloud::kDomoraScope +
      "\"/>\n";
  o.orbisConfig = {
      {"initResult", 0},
      {"routes",
       {{"com.orvanta.cloud.smarthome",
         {{"commercialCloudUrl", {{"default", smartHomeOrigin}}}}},
        {"com.orvanta.cloud.print", {{"ROOT", {{"default", printOrigin}}}}}}},
      {"nullUrl", false}};
  o.smartHomeCredentialXml =
      CredentialXml("corvo_key", SecretOf(state, SKYQUILL_SMARTHOME_CLIENT_ID));
  o.printCredentialXml =
      CredentialXml("qz27_key", SecretOf(state, SKYQUILL_PRINT_CLIENT_ID));
  const cloud::CloudUser* user =
      state.users.empty() ? nullptr : &state.users[0];
  o.lumoAccount = {{"authorizeUrl", oauthOrigin + cloud::kAuthorizePath},
                   {"user", user ? user->name : ""},
                   {"password", user ? user->password : ""},
                   {"initResults", {0}},
                   {"uninitResults", {0}},
                   {"isAccountLoggedIn", 0},
                   {"delivery", "thread"},
                   {"deliveryDelayMs", 0}};
  o.hostSettings = {{"serviceCountry", "US"}, {"nexhubHostUrl", printOrigin}};
  return o;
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
  if (options_.root.empty()) {
    ownedDir_ = std::make_unique<TempDir>("skyquill-install");
    dir_ = ownedDir_->Path();
  } else {
    dir_ = options_.root;
  }
  if (options_.binDir.empty()) options_.binDir = BinDir();
  if (options_.hostProgram.empty()) {
    options_.hostProgram = options_.binDir + "/skyquill-testhost";
  }
  if (options_.exeName.empty()) {
    options_.exeName = fs::path(options_.hostProgram).filename().string();
  }
}

Installation::~Installation() {
  if (environment_) {
    platform::SetExecutablePathForTesting("");
    PrinterUtil::SetExecutablePathForTesting("");
  }
}

::testing::AssertionResult Installation::Build() {
  std::string error;
  auto fail = [&](const std::string& what) {
    return ::testing::AssertionFailure() << "installation: " << what;
  };
  auto omitted = [&](const std::string& rel) {
    return options_.omit.count(rel) > 0;
  };
  auto write = [&](const std::string& rel, const std::string& bytes) {
    return omitted(rel) || WriteFileBytes(Path(rel), bytes);
  };
  if (!MakeDirs(dir_) || !MakeDirs(Path("config/local_config")) ||
      !MakeDirs(RunDir()) || !MakeDirs(CommonAppData()) ||
      !MakeDirs(UserAppData()) || !MakeDirs(RegistryRoot())) {
    return fail("cannot create folders below " + dir_);
  }
  if (!omitted(options_.exeName) &&
      !LinkOrCopy(options_.hostProgram, ExePath(), &error)) {
    return fail(error);
  }
  std::error_code ec;
  for (const auto& lib : options_.libraries) {
    fs::path from = fs::path(options_.binDir) / lib;
    if (omitted(lib) || !fs::exists(fs::symlink_status(from, ec))) continue;
    if (!LinkOrCopy(from, Path(lib), &error)) return fail(error);
  }
  if (!write(kCaBundleFile, options_.caBundlePem) ||
      !write(kSmartHomeRootFile, options_.smartHomeRootPem) ||
      !write(kSkyquillConfigFile, options_.skyquillConfigXml) ||
      !write(kOrbisConfigFile, options_.orbisConfig.dump(2))) {
    return fail("cannot write config files");
  }

  std::string credtool = options_.binDir + "/skyquill-credtool";
  const std::pair<const char*, const std::string*> credentials[] = {
      {kSmartHomeCredentialFile, &options_.smartHomeCredentialXml},
      {kPrintCredentialFile, &options_.printCredentialXml}};
  for (const auto& [rel, xml] : credentials) {
    if (omitted(rel)) continue;
    if (::access(credtool.c_str(), X_OK) != 0) {
      std::fprintf(stderr,
                   "installation: %s missing, credential files not written\n",
                   credtool.c_str());
      break;
    }
    HostResult r = RunProgramWithInput(
        credtool,
        {"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH, "--out", Path(rel)}, *xml);
    if (r.exitCode != 0) {
      // The tool's output is not shown: it could echo what it was fed.
      return fail(std::string("skyquill-credtool failed for ") + rel +
                  " with exit code " + std::to_string(r.exitCode));
    }
  }

  nlohmann::json account = options_.lumoAccount;
  if (!account.contains("caFile")) account["caFile"] = Path(kCaBundleFile);
  if (!account.contains("callLog")) account["callLog"] = AccountCallLog();
  nlohmann::json settings = options_.hostSettings;
  if (!settings.contains("logFile")) settings["logFile"] = LogFile();
  if (!settings.contains("registryRoot")) {
    settings["registryRoot"] = RegistryRoot();
  }
  if (!settings.contains("userAppData"))
    settings["userAppData"] = UserAppData();
  if (!write(kLumoAccountFile, account.dump(2)) ||
      !write(kHostSettingsFile, settings.dump(2))) {
    return fail("cannot write lumo_account.json or host_settings.json");
  }
  return ::testing::AssertionSuccess();
}

const std::string& Installation::Dir() const { return dir_; }
std::string Installation::ExePath() const { return Path(options_.exeName); }
std::string Installation::Path(const std::string& relative) const {
  return dir_ + "/" + relative;
}
std::string Installation::RunDir() const { return dir_ + "/run"; }
std::string Installation::LogFile() const {
  return RunDir() + "/log/skyquill.log";
}
std::string Installation::RegistryRoot() const {
  return RunDir() + "/registry";
}
std::string Installation::UserAppData() const { return RunDir() + "/userdata"; }
std::string Installation::CommonAppData() const { return RunDir() + "/common"; }
std::string Installation::AccountCallLog() const {
  return RunDir() + "/account_calls.log";
}
std::string Installation::OrbisCacheDir() const {
  return CommonAppData() + "/Comms/Corvo/cache/orbis_cache";
}

bool Installation::WriteFile(const std::string& relative,
                             const std::string& bytes) const {
  return WriteFileBytes(Path(relative), bytes);
}

bool Installation::RemoveFile(const std::string& relative) const {
  std::error_code ec;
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
  std::string folder = RegistryRoot() + "/HKEY_USERS/S-1-22-1-" +
                       std::to_string(::getuid()) + "/" + key;
  return MakeDirs(folder) && WriteFileBytes(folder + "/" + valueName, value);
}

std::map<std::string, std::string> Installation::HostEnv() const {
  return {{"SKYQUILL_HOST_SETTINGS", Path(kHostSettingsFile)},
          {"SKYQUILL_COMMON_APPDATA", CommonAppData()}};
}

void Installation::UseInProcess() const {
  EXPECT_TRUE(ClaimHostSettings());
  // The host utility library keeps its own copy of the executable path.
  platform::SetExecutablePathForTesting(ExePath());
  PrinterUtil::SetExecutablePathForTesting(ExePath());
  if (!environment_) environment_ = std::make_unique<ScopedEnvironment>();
  for (const auto& [name, value] : HostEnv()) environment_->Set(name, value);
}

HostResult Installation::RunHost(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env,
                                 std::chrono::milliseconds timeout) const {
  std::map<std::string, std::string> all = HostEnv();
  for (const auto& [name, value] : env) all[name] = value;
  return RunProgram(ExePath(), args, all, timeout, RunDir());
}

const InstallationOptions& Installation::Options() const { return options_; }

}  // namespace skyquill::test
