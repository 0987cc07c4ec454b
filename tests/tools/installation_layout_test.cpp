// SPDX-License-Identifier: Apache-2.0
// What the installation layout says when it cannot lay a folder out: the
// file and the reason, never a secret.
#include "installation_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skyquill_build_settings.h"
#include "temp_dir.h"

namespace skyquill::install {
namespace {

// Puts one obstacle at a time in the way of LayOut and compares the whole error text. The obstacle
// is either a folder standing where a file should go or a key file that does not exist. Comparing
// for equality means that any extra text, a credential value included, fails the case.
TEST(LayOut, NamesTheFileAndTheReasonItCannotWrite) {
  struct Case {
    std::string blocked;  // a non-empty folder where a file goes; "" none
    std::string keyFile;
    std::string said;
  };
  test::TempDir dir;
  const std::string inst = dir / "inst";
  // The / of TempDir binds tighter than +, so the path is joined before the message is put
  // together.
  const std::vector<Case> cases = {
      {kCaBundleFile, SKYQUILL_CREDENTIAL_KEY_PATH,
       "cannot write " + inst + "/" + kCaBundleFile + ": Is a directory"},
      {kHostSettingsFile, SKYQUILL_CREDENTIAL_KEY_PATH,
       "cannot write " + inst + "/" + kHostSettingsFile + ": Is a directory"},
      {kPrintCredentialFile, SKYQUILL_CREDENTIAL_KEY_PATH,
       std::string("cannot write the credential file ") + kPrintCredentialFile +
           ": " + inst + "/" + kPrintCredentialFile + ": Is a directory"},
      {"", dir / "absent.key",
       "cannot read the credential key file " + dir / "absent.key" +
           ": No such file or directory"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's folder, whose obstacle could otherwise be met first. Removing a
    // missing folder counts as success, so the first case passes too.
    ASSERT_TRUE(test::RemoveTree(inst));
    if (!c.blocked.empty()) {
      // The inner folder keeps the blocked path non-empty, so it cannot be removed as an empty
      // directory would be.
      ASSERT_TRUE(test::MakeDirs(inst + "/" + c.blocked + "/inside"));
    }
    InstallationOptions options;
    options.exeName = "host";
    options.omit = {"host"};
    options.printCredentialXml = CredentialXml("qz27_key", "p");
    options.smartHomeCredentialXml = CredentialXml("corvo_key", "s");
    std::string error;
    EXPECT_FALSE(
        LayOut(options, InstallationLayout(inst, "host"), c.keyFile, &error))
        << c.blocked;
    EXPECT_EQ(error, c.said);
  }
}

}  // namespace
}  // namespace skyquill::install
