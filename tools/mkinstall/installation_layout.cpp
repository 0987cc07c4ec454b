// SPDX-License-Identifier: Apache-2.0
// Lays out host installation folders: copies (hard links where it can) of
// the build's programs and libraries, and the files that point them at a
// cloud.
#include "installation_layout.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "cloud_topology.h"
#include "credential_file.h"
#include "platform/secure_wipe.h"
#include "skyquill_build_settings.h"

namespace skyquill::install {
namespace {

namespace fs = std::filesystem;

// Fills a folder with a host program, its libraries, its configuration and two encrypted
// credential files. InstallationOptionsFor gathers the contents from the build, the test PKI and
// the cloud state into plain options, which a caller can change before LayOut writes them out.
// InstallationLayout only computes paths below one folder; LayOut uses one for where files go and
// another for the paths written inside them. LayOut makes the folders first, then the program,
// libraries, configuration, credentials and host settings, and stops at the first failure, leaving
// in place what it has already written.
const char* const kNamedLibraries[] = {"libovutils.so", "liborbis.so",
                                       "libVIRorudovEvu.so",
                                       "liblumocore_base.so"};

// The first client with this id wins; an unknown id gives an empty string.
std::string SecretOf(const cloud::CloudState& state, const char* clientId) {
  for (const auto& c : state.clients) {
    if (c.clientId == clientId) return c.secret;
  }
  return {};
}

// Serves element text and attributes in double quotes, which is why the single quote can stay.
// Working character by character keeps an inserted ampersand from being escaped again: "a<b"
// becomes "a&lt;b".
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

// A file that cannot be opened reads as empty, with no error reported.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file rather than writing through it: it may be a hard link
// into the build. On failure `why` names the file and the reason.
bool WriteBytes(const std::string& path, const std::string& bytes,
                std::string* why) {
  // The result is not looked at: if the old file cannot be replaced, the fopen below gives the
  // reason.
  std::error_code ec;
  fs::remove(path, ec);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = out != nullptr &&
            std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // The close is checked too, since buffered data may fail to reach the disk only then.
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) *why = path + ": " + std::strerror(errno);
  return ok;
}

bool MakeDirs(const std::string& path, std::string* why) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) *why = path + ": " + ec.message();
  return !ec && fs::is_directory(path, ec);
}

// Hard links are cheap and keep /proc/self/exe inside the installation;
// across file systems fall back to a copy.
bool LinkOrCopy(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  // Needed because neither a symbolic nor a hard link can be created over an existing name.
  fs::remove(to, ec);
  // A symbolic link is copied as a link with the same target text, so a relative one resolves
  // inside the new folder and needs its target put there as well.
  if (fs::is_symlink(from, ec)) {
    fs::copy_symlink(from, to, ec);
  } else {
    fs::create_hard_link(from, to, ec);
    // Any failure to link leads to the copy, so only the copy's error reaches the caller.
    if (ec) {
      ec.clear();
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    }
  }
  if (ec) *error = "copy " + from.string() + ": " + ec.message();
  return !ec;
}

// The key is wiped when it goes out of scope, on every path.
class WipedKey {
 public:
  ~WipedKey() { platform::SecureWipe(key.data(), key.size()); }
  credtool::Key key{};
};

}  // namespace

// The secret sits in a direct child of the root element, where CredentialXmlProblem looks for it.
// `element` goes in unescaped and must be a valid element name.
std::string CredentialXml(const std::string& element,
                          const std::string& secret) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<credentials><" +
         element + ">" + XmlEscaped(secret) + "</" + element +
         "></credentials>\n";
}

// Reads the folder and the PEM files at once but writes nothing.
InstallationOptions InstallationOptionsFor(const cloud::TestPki& pki,
                                           const cloud::CloudState& state,
                                           const std::string& binDir,
                                           const std::string& oauthOrigin,
                                           const std::string& smartHomeOrigin,
                                           const std::string& printOrigin,
                                           const std::string& hostLibDir) {
  InstallationOptions o;
  o.binDir = binDir;
  o.hostProgram = o.binDir + "/skyquill-testhost";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(o.binDir, ec)) {
    std::string name = entry.path().filename().string();
    // The prefix also takes names with a version suffix, so links between such names arrive
    // together with their targets.
    if (name.rfind("libskyquill.so", 0) == 0) o.libraries.push_back(name);
  }
  for (const char* name : kNamedLibraries) {
    // Bare names are later looked up in binDir; with hostLibDir set, the entry carries that folder
    // instead.
    o.libraries.push_back(hostLibDir.empty() ? std::string(name)
                                             : hostLibDir + "/" + name);
  }
  o.caBundlePem = ReadBytes(pki.caCert);
  o.smartHomeRootPem = ReadBytes(pki.smartHomeRoot);
  o.skyquillConfigXml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config oauth_host=\"" +
      XmlEscaped(oauthOrigin) + "\" printer_cloud_scope=\"" +
      cloud::kPrintScope + "\" domora_scope=\"" + cloud::kDomoraScope +
      "\"/>\n";
  // In these braces a list of pairs that each start with a string becomes a JSON object, while {0}
  // further down becomes an array with one number. Adding or dropping a brace level changes the
  // shape of the file.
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
  // Only the first user is signed in; with no users, name and password are empty.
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

InstallationLayout::InstallationLayout(std::string dir, std::string exeName)
    : dir_(std::move(dir)), exeName_(std::move(exeName)) {}

// The path methods only join strings and never touch the disk, so they can be used before the
// folder exists.
std::string InstallationLayout::ExePath() const { return Path(exeName_); }
std::string InstallationLayout::Path(const std::string& relative) const {
  return dir_ + "/" + relative;
}
std::string InstallationLayout::RunDir() const { return dir_ + "/run"; }
std::string InstallationLayout::LogFile() const {
  return RunDir() + "/log/skyquill.log";
}
std::string InstallationLayout::RegistryRoot() const {
  return RunDir() + "/registry";
}
std::string InstallationLayout::UserAppData() const {
  return RunDir() + "/userdata";
}
std::string InstallationLayout::CommonAppData() const {
  return RunDir() + "/common";
}
std::string InstallationLayout::AccountCallLog() const {
  return RunDir() + "/account_calls.log";
}
// LayOut creates CommonAppData but not the folders below it.
std::string InstallationLayout::OrbisCacheDir() const {
  return CommonAppData() + "/Comms/Corvo/cache/orbis_cache";
}
// Gives the host the settings file and the common data folder; LayOut puts the log, registry and
// user data paths into that settings file.
std::map<std::string, std::string> InstallationLayout::HostEnv() const {
  return {{"SKYQUILL_HOST_SETTINGS", Path(kHostSettingsFile)},
          {"SKYQUILL_COMMON_APPDATA", CommonAppData()}};
}

bool LayOut(const InstallationOptions& options,
            const InstallationLayout& layout, const std::string& keyFile,
            std::string* error) {
  // Sets the message and returns false, so that each failure below is a single return.
  auto fail = [&](const std::string& what) {
    *error = what;
    return false;
  };
  auto omitted = [&](const std::string& rel) {
    return options.omit.count(rel) > 0;
  };
  // Files go to `into`; what they say names `layout`.
  const InstallationLayout into(
      options.stagingDir.empty() ? layout.Dir() : options.stagingDir,
      options.exeName);
  std::string why;
  // An omitted file counts as written, which lets the calls be chained with ||; `why` is set only
  // by a real failure.
  auto write = [&](const std::string& rel, const std::string& bytes) {
    return omitted(rel) || WriteBytes(into.Path(rel), bytes, &why);
  };
  // The folders come first because opening a file for writing does not create its parents.
  for (const std::string& dir :
       {into.Dir(), into.Path("config/local_config"), into.RunDir(),
        into.CommonAppData(), into.UserAppData(), into.RegistryRoot()}) {
    if (!MakeDirs(dir, &why)) return fail("cannot create " + why);
  }
  std::string copyError;
  if (!omitted(options.exeName) &&
      !LinkOrCopy(options.hostProgram, into.ExePath(), &copyError)) {
    return fail(copyError);
  }
  std::error_code ec;
  for (const auto& lib : options.libraries) {
    // Joining with an absolute path drops the left side: "/b" and "/h/liborbis.so" give
    // "/h/liborbis.so", so libraries from an absolute hostLibDir are found there.
    const fs::path from = fs::path(options.binDir) / lib;
    const std::string name = fs::path(lib).filename().string();
    // Libraries that are not there are skipped without an error. The link itself is tested, not
    // its target, so a link whose target is missing is still copied.
    if (omitted(name) || !fs::exists(fs::symlink_status(from, ec))) continue;
    if (!LinkOrCopy(from, into.Path(name), &copyError)) return fail(copyError);
  }
  if (!write(kCaBundleFile, options.caBundlePem) ||
      !write(kSmartHomeRootFile, options.smartHomeRootPem) ||
      !write(kSkyquillConfigFile, options.skyquillConfigXml) ||
      !write(kOrbisConfigFile, options.orbisConfig.dump(2))) {
    return fail("cannot write " + why);
  }

  const std::pair<const char*, const std::string*> credentials[] = {
      {kSmartHomeCredentialFile, &options.smartHomeCredentialXml},
      {kPrintCredentialFile, &options.printCredentialXml}};
  WipedKey key;
  // Cleared so that the message below does not report an older error.
  errno = 0;
  // The key is read even when both credential files are omitted, so a bad key file fails the
  // layout in any case.
  switch (credtool::ReadKeyFile(keyFile, key.key)) {
    case credtool::KeyFileRead::kOk:
      break;
    case credtool::KeyFileRead::kUnreadable:
      return fail("cannot read the credential key file " + keyFile + ": " +
                  std::strerror(errno != 0 ? errno : EIO));
    case credtool::KeyFileRead::kNotAKey:
      return fail("the credential key file " + keyFile +
                  " does not hold 64 hexadecimal digits");
  }
  for (const auto& [rel, xml] : credentials) {
    if (omitted(rel)) continue;
    std::string image;
    // Drops any earlier reason, since the message below adds `why` only when it is not empty.
    why.clear();
    // The XML carries no pad of its own, so padding is switched on here.
    if (!credtool::BuildCredentialFile(key.key, *xml, true, image, why) ||
        !WriteBytes(into.Path(rel), image, &why)) {
      // Never the text itself: it holds the secret.
      return fail(std::string("cannot write the credential file ") + rel +
                  (why.empty() ? "" : ": " + why));
    }
  }

  // Works on copies and fills in only absent entries, so a value set in the options wins. The
  // paths come from `layout`: with staging in /s for an installation in /i, the file is written
  // below /s but names /i.
  nlohmann::json account = options.lumoAccount;
  if (!account.contains("caFile")) account["caFile"] = layout.Path(kCaBundleFile);
  if (!account.contains("callLog")) account["callLog"] = layout.AccountCallLog();
  nlohmann::json settings = options.hostSettings;
  if (!settings.contains("logFile")) settings["logFile"] = layout.LogFile();
  if (!settings.contains("registryRoot")) {
    settings["registryRoot"] = layout.RegistryRoot();
  }
  if (!settings.contains("userAppData")) {
    settings["userAppData"] = layout.UserAppData();
  }
  if (!write(kLumoAccountFile, account.dump(2)) ||
      !write(kHostSettingsFile, settings.dump(2))) {
    return fail("cannot write " + why);
  }
  return true;
}

}  // namespace skyquill::install
