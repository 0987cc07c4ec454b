// SPDX-License-Identifier: Apache-2.0
// The installation builder lays out what the product expects to find, every
// piece can be left out or changed, and the installed host runs from it.
#include "installation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "build_paths.h"
#include "host_process.h"
#include "secret_scan.h"
#include "skyquill_build_settings.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

using nlohmann::json;

// Text that is not JSON gives a discarded value instead of an exception from the parser.
json ReadJson(const std::string& path) {
  return json::parse(ReadFileBytes(path), nullptr, false);
}

// The checks on the credential files depend on this tool, so they are skipped where it is not
// built or not executable.
bool HaveCredentialTool() {
  return ::access((BinDir() + "/skyquill-credtool").c_str(), X_OK) == 0;
}

// None of these tests calls Start() on the cloud. It serves as the source of the certificates, the
// password and the secrets that an installation is built from.
class InstallationTest : public ::testing::Test {
 protected:
  TestCloud cloud_;
};

TEST_F(InstallationTest, LaysOutEveryPieceAgainstTheCloud) {
  Installation inst(DefaultInstallationOptions(cloud_));
  ASSERT_TRUE(inst.Build());

  struct stat exe {};
  ASSERT_EQ(::stat(inst.ExePath().c_str(), &exe), 0);
  EXPECT_TRUE(exe.st_mode & S_IXUSR);
  EXPECT_EQ(inst.ExePath(), inst.Dir() + "/skyquill-testhost");
  // A library that was not built is passed over, so a partial build still passes. One that exists
  // in the build directory must have been installed.
  for (const auto& lib : inst.Options().libraries) {
    if (FileExists(BinDir() + "/" + lib)) {
      EXPECT_TRUE(FileExists(inst.Path(lib))) << lib;
    }
  }
  EXPECT_EQ(inst.ReadFile(kCaBundleFile), ReadFileBytes(cloud_.Pki().caCert));
  EXPECT_EQ(inst.ReadFile(kSmartHomeRootFile),
            ReadFileBytes(cloud_.Pki().smartHomeRoot));
  std::string xml = inst.ReadFile(kSkyquillConfigFile);
  // The XML is searched as plain text. Each needle holds the attribute name and both quotes, so a
  // longer or shorter value does not match.
  for (std::string attribute :
       {std::string("oauth_host=\"https://127.0.0.11\""),
        "printer_cloud_scope=\"" + std::string(cloud::kPrintScope) + "\"",
        "domora_scope=\"" + std::string(cloud::kDomoraScope) + "\""}) {
    EXPECT_NE(xml.find(attribute), std::string::npos) << attribute;
  }
  // Not const on purpose of the lookups below: operator[] on a mutable object yields null for an
  // absent key, so a route left out shows up as a failed comparison.
  json routes = ReadJson(inst.Path(kOrbisConfigFile));
  EXPECT_EQ(routes["initResult"], 0);
  EXPECT_EQ(routes["nullUrl"], false);
  EXPECT_EQ(routes["routes"]["com.orvanta.cloud.smarthome"]
                  ["commercialCloudUrl"]["default"],
            "https://127.0.0.12");
  EXPECT_EQ(routes["routes"]["com.orvanta.cloud.print"]["ROOT"]["default"],
            "https://127.0.0.13");

  json account = ReadJson(inst.Path(kLumoAccountFile));
  EXPECT_EQ(account["authorizeUrl"], "https://127.0.0.11/oauth2/v3/authorize");
  EXPECT_EQ(account["caFile"], inst.Path(kCaBundleFile));
  EXPECT_EQ(account["user"], "alice");
  // Goes through SameSecret because EXPECT_EQ would print the password into the test output on a
  // mismatch.
  EXPECT_TRUE(SameSecret(account["password"], cloud_.UserPassword()));
  EXPECT_EQ(account["delivery"], "thread");
  EXPECT_EQ(account["callLog"], inst.AccountCallLog());

  json settings = ReadJson(inst.Path(kHostSettingsFile));
  EXPECT_EQ(settings["logFile"], inst.LogFile());
  EXPECT_EQ(settings["registryRoot"], inst.RegistryRoot());
  EXPECT_EQ(settings["userAppData"], inst.UserAppData());
  EXPECT_EQ(settings["serviceCountry"], "US");
  EXPECT_EQ(settings["nexhubHostUrl"], "https://127.0.0.13");
  for (const std::string& path : {inst.LogFile(), inst.RegistryRoot(),
                                  inst.UserAppData(), inst.CommonAppData()}) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. The added
    // slash keeps a sibling such as "<run dir>2/log" from passing.
    EXPECT_EQ(path.rfind(inst.RunDir() + "/", 0), 0u) << path;
  }
  EXPECT_EQ(inst.HostEnv().at("SKYQUILL_COMMON_APPDATA"), inst.CommonAppData());
  EXPECT_EQ(inst.HostEnv().at("SKYQUILL_HOST_SETTINGS"),
            inst.Path(kHostSettingsFile));

  // GTEST_SKIP leaves the test at once, so everything that does not need the tool has to be
  // checked above this line.
  if (!HaveCredentialTool()) GTEST_SKIP() << "no skyquill-credtool built";
  for (const char* file : {kSmartHomeCredentialFile, kPrintCredentialFile}) {
    SCOPED_TRACE(file);
    std::string bytes = inst.ReadFile(file);
    // Must come before the subtraction below, which is unsigned and would wrap for a file shorter
    // than 256 bytes. A file of 272 bytes gives 16 % 16 = 0 and passes; 280 would leave 8.
    ASSERT_GE(bytes.size(), 272u);
    EXPECT_EQ((bytes.size() - 256) % 16, 0u);
    EXPECT_TRUE(ContainsNoSecret(bytes, cloud_.Secrets(), file));
  }
}

TEST_F(InstallationTest, LeavesOutAnyPieceAskedFor) {
  const char* const pieces[] = {
      kCaBundleFile,    kSmartHomeRootFile,       kSkyquillConfigFile,
      kOrbisConfigFile, kSmartHomeCredentialFile, kPrintCredentialFile,
      kLumoAccountFile, kHostSettingsFile,        "libskyquill.so"};
  // Builds a new installation for each piece, so one omission cannot hide another.
  for (const char* piece : pieces) {
    SCOPED_TRACE(piece);
    InstallationOptions options = DefaultInstallationOptions(cloud_);
    options.omit.insert(piece);
    Installation inst(options);
    ASSERT_TRUE(inst.Build());
    EXPECT_FALSE(FileExists(inst.Path(piece)));
    // A control: a builder that wrote nothing at all would pass the check above. The account file
    // must therefore be there, except in the round that omits it.
    EXPECT_TRUE(FileExists(inst.Path(kLumoAccountFile)) ||
                std::string(piece) == kLumoAccountFile);
  }
}

TEST_F(InstallationTest, ChangedPiecesAreWrittenAsGiven) {
  InstallationOptions options = DefaultInstallationOptions(cloud_);
  options.lumoAccount["isAccountLoggedIn"] = 11;
  options.lumoAccount["caFile"] = "/nowhere/ca.pem";
  options.orbisConfig["nullUrl"] = true;
  // Written as it stands: the builder does not check that the text is a certificate, which lets a
  // test install a broken bundle.
  options.caBundlePem = "not a certificate";
  options.exeName = "host.exe";
  Installation inst(options);
  ASSERT_TRUE(inst.Build());
  json account = ReadJson(inst.Path(kLumoAccountFile));
  EXPECT_EQ(account["isAccountLoggedIn"], 11);
  EXPECT_EQ(account["caFile"], "/nowhere/ca.pem");
  EXPECT_EQ(ReadJson(inst.Path(kOrbisConfigFile))["nullUrl"], true);
  EXPECT_EQ(inst.ReadFile(kCaBundleFile), "not a certificate");
  EXPECT_TRUE(FileExists(inst.Dir() + "/host.exe"));
}

TEST_F(InstallationTest, SpoilingAnInstalledBinaryLeavesTheBuildAlone) {
  Installation inst(DefaultInstallationOptions(cloud_));
  ASSERT_TRUE(inst.Build());
  const std::string exe = inst.Options().exeName;
  std::string original = ReadFileBytes(inst.Options().hostProgram);
  // With an empty original the last comparison could hold without proving anything.
  ASSERT_FALSE(original.empty());
  // If the installed program were a link to the built one, this write would go through to the
  // build, and the comparison with hostProgram below would show it.
  ASSERT_TRUE(inst.WriteFile(exe, "#!/bin/false\n"));
  EXPECT_EQ(inst.ReadFile(exe), "#!/bin/false\n");
  EXPECT_TRUE(ReadFileBytes(inst.Options().hostProgram) == original);
}

TEST_F(InstallationTest, RegistryValuesLandInTheUsersHive) {
  Installation inst(DefaultInstallationOptions(cloud_));
  ASSERT_TRUE(inst.Build());
  // Each backslash becomes a directory level, and the value becomes a file named after it that
  // holds the data. For uid 1000 the path is
  // HKEY_USERS/S-1-22-1-1000/SOFTWARE/Orvanta/Papyra/TMS/Local/526.
  ASSERT_TRUE(inst.SetRegistryValue("SOFTWARE\\Orvanta\\Papyra\\TMS\\Local",
                                    "526", "3"));
  EXPECT_EQ(ReadFileBytes(inst.RegistryRoot() + "/HKEY_USERS/S-1-22-1-" +
                          std::to_string(::getuid()) +
                          "/SOFTWARE/Orvanta/Papyra/TMS/Local/526"),
            "3");
}

TEST_F(InstallationTest, InstalledHostRunsItsCommands) {
  Installation inst(DefaultInstallationOptions(cloud_));
  ASSERT_TRUE(inst.Build());
  if (!FileExists(inst.Path("libskyquill.so"))) {
    GTEST_SKIP() << "libskyquill.so not built";
  }
  // Two commands in one run, "clock 1234" and "sleep 1". Each one reports on a line of its own,
  // which Line() finds by the command's name.
  HostResult r = inst.RunHost({"clock", "1234", "sleep", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.Line("clock")["now"], 1234);
  EXPECT_FALSE(r.Line("sleep").empty());

  HostResult unknown = inst.RunHost({"frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.Line("frobnicate")["error"], "unknown command");

  // Done last because the runs above need the library. The host still starts and reports the
  // failed load itself, so it loads the library at run time; were it linked in, the process would
  // end before printing a line.
  ASSERT_TRUE(inst.RemoveFile("libskyquill.so"));
  HostResult unloaded = inst.RunHost({"init"});
  EXPECT_EQ(unloaded.exitCode, 2);
  EXPECT_EQ(unloaded.Line("load")["ok"], false);
}

TEST(MkinstallTest, WritesAnInstallationAndTheMatchingState) {
  TempDir dir;
  // Runs the tool as a separate process, so the checks below rest on its exit code, its output and
  // the files it leaves.
  HostResult r = RunProgram(
      BinDir() + "/skyquill-mkinstall",
      {dir / "inst", "--pki", dir / "pki", "--state-out", dir / "state.json",
       "--key-file", SKYQUILL_CREDENTIAL_KEY_PATH});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  cloud::CloudState state;
  std::string error;
  ASSERT_TRUE(cloud::LoadCloudState(dir / "state.json", &state, &error))
      << error;
  // An ASSERT, because clients[0] is read right after it. The print client has to come first.
  ASSERT_EQ(state.clients.size(), 2u);
  EXPECT_EQ(state.clients[0].clientId, SKYQUILL_PRINT_CLIENT_ID);
  EXPECT_EQ(state.printOutputDir, dir / "inst/printed");
  EXPECT_TRUE(cloud::TestPkiComplete(cloud::TestPkiIn(dir / "pki")));
  EXPECT_TRUE(FileExists(dir / "inst/skyquill-testhost"));
  json account = ReadJson(dir / "inst/lumo_account.json");
  // The password written for the account file must be the one the cloud will accept, or a sign-in
  // from this installation would fail.
  EXPECT_TRUE(SameSecret(account["password"], state.users[0].password));
  std::vector<std::string> secrets;
  for (const auto& c : state.clients) secrets.push_back(c.secret);
  secrets.push_back(state.users[0].password);
  // Standard output and standard error are joined, so a secret printed on either one is found.
  EXPECT_TRUE(ContainsNoSecret(r.out + r.err, secrets, "mkinstall output"));
}

}  // namespace
}  // namespace skyquill::test
