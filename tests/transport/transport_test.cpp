// SPDX-License-Identifier: Apache-2.0
// The transport fixture: cloud, installation folder, host settings.
#include "transport_test.h"

#include <nlohmann/json.hpp>

#include "platform/exe_path.h"
#include "temp_dir.h"

namespace skyquill::test {

void TransportTest::SetUp() {
  // Only a test's own proxy settings count.
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
        "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    environment_.Unset(name);
  }
  // The steps below use the cloud's folder and certificate files, so it starts first. A failed
  // ASSERT leaves SetUp at once and googletest skips the test body, but TearDown still runs.
  ASSERT_TRUE(cloud_.Start());
  ASSERT_TRUE(WriteFileBytes(SmartHomeRootPath(),
                             ReadFileBytes(cloud_.Pki().smartHomeRoot)));
  // Goes through environment_, like the proxy variables above, so that member's lifetime covers
  // this change too.
  ASSERT_TRUE(UseHostSettings(
      environment_, cloud_.Dir() + "/host_settings.json",
      nlohmann::json{{"logFile", LogPath()},
                     {"userAppData", cloud_.Dir() + "/user"},
                     {"nexhubHostUrl", "https://127.0.0.13"}}
          .dump()));
  platform::SetExecutablePathForTesting(ExeDir() + "/host");
}

void TransportTest::TearDown() { platform::SetExecutablePathForTesting(""); }

// Everything the fixture writes lies below the cloud's folder, so tests need no installation path
// of their own.
std::string TransportTest::ExeDir() const { return cloud_.Dir() + "/install"; }

std::string TransportTest::SmartHomeRootPath() const {
  return ExeDir() + "/config/smarthomerootcert.pem";
}

std::string TransportTest::LogPath() const {
  return cloud_.Dir() + "/skyquill.log";
}

}  // namespace skyquill::test
