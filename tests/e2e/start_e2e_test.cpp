// SPDX-License-Identifier: Apache-2.0
// StartSkyquill as a table of scenarios, each in a host process of its own
// against the local cloud.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e_fixture.h"
#include "skyquill/skyquill.h"

namespace skyquill::test {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// Runs one start per scenario and checks its code, its job ID, how many device-list requests it
// cost and whether it logged an unreadable answer. A scenario shapes the world in two steps around
// Start(): settings go in before it, while faults and registry values need the running cloud or
// the built installation and go in after. This list is a device answer that a fault can return
// along with an error status.
const char kDeviceList[] =
    R"([{"devId":"d1","devInfo":{"prodId":"SQ-P100","sn":"SN100001"}}])";

// The request count is part of the expectation because it tells a refusal made before the device
// list (0) from a single answer (1) and from repeated attempts (3).
struct StartCase {
  const char* name;
  // Runs before Start(): edits of the cloud state and installation options.
  std::function<void(E2eTest&)> before;
  // Runs after Start(): faults, registry values.
  std::function<void(E2eTest&)> after;
  std::string productId;  // what the host asks for
  int32_t code;
  int deviceRequests;  // exact count of device-list requests
  bool errorRecord = false;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTest : public E2eTest,
                  public ::testing::WithParamInterface<StartCase> {};

// Fills a step a scenario does not need; calling an empty std::function would throw.
void Nothing(E2eTest&) {}

// The fault is captured by value because the returned function runs long after this call, when the
// test reaches its second step.
std::function<void(E2eTest&)> DeviceFault(Fault fault) {
  return
      [fault](E2eTest& t) { t.cloud_->InjectFault(Endpoint::kDevices, fault); };
}

// Replaces the first user's whole device list, so it belongs in the step before Start(). At least
// one user must exist, or at() throws.
std::function<void(E2eTest&)> Devices(nlohmann::json devices) {
  return
      [devices](E2eTest& t) { t.cloud_.State().users.at(0).devices = devices; };
}

TEST_P(StartTest, EndsWithItsCode) {
  const StartCase& c = GetParam();
  c.before(*this);
  Start();
  c.after(*this);
  const HostResult r = Run({"init", "start", "Office", c.productId});
  const nlohmann::json line = r.Line("start");
  EXPECT_EQ(line["rc"], c.code) << r.out;
  if (c.code == 0) {
    EXPECT_FALSE(line.value("jobId", "").empty());
  } else {
    // The default "?" makes a missing jobId fail too: a failed start must report the field and
    // leave it empty.
    EXPECT_EQ(line.value("jobId", "?"), "");
  }
  EXPECT_EQ(To(Service::kSmartHome, "/smart-life/v3/devices").size(),
            static_cast<size_t>(c.deviceRequests));
  EXPECT_EQ(ErrorRecords("json throw an error: "), c.errorRecord ? 1u : 0u);
  if (c.code == kAccountStateUnusable || c.code == kTermsNotAccepted) {
    // Refused before any sign-in: the network was not touched.
    EXPECT_TRUE(cloud_->Requests().empty());
  }
}

// The failing cases pin down the retries. Two 500 answers and then a good one cost 3 requests and
// succeed; three empty 500 answers also cost 3 and end without a list. A 503 that carries a list
// is retried as well, yet the last body is still used. An unreadable 200 answer is not retried,
// and it alone leaves an error record.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTest,
    ::testing::Values(
        StartCase{"Found", Nothing, Nothing, "SQ-P100", kSuccess, 1},
        StartCase{"SecondDeviceFound", Nothing, Nothing, "SQ-P200", kSuccess,
                  1},
        StartCase{"LoggedInState11",
                  [](E2eTest& t) {
                    t.options_.lumoAccount["isAccountLoggedIn"] = 11;
                  },
                  Nothing, "SQ-P100", kSuccess, 1},
        StartCase{
            "LoggedInState1",
            [](E2eTest& t) { t.options_.lumoAccount["isAccountLoggedIn"] = 1; },
            Nothing, "SQ-P100", kAccountStateUnusable, 0},
        StartCase{"TermsRefused", Nothing,
                  [](E2eTest& t) {
                    // A local version with no signed one is refused before any request. The next
                    // scenario adds a signed version equal to it, 3 and 3, and passes.
                    t.WriteRegistry("SOFTWARE/Orvanta/Papyra/TMS/Local", "526",
                                    "3");
                  },
                  "SQ-P100", kTermsNotAccepted, 0},
        StartCase{"TermsAccepted", Nothing,
                  [](E2eTest& t) {
                    t.WriteRegistry("SOFTWARE/Orvanta/Papyra/TMS/Local", "526",
                                    "3");
                    t.WriteRegistry("SOFTWARE/Orvanta/Papyra/TMS/Signed/526",
                                    "Version", "3");
                  },
                  "SQ-P100", kSuccess, 1},
        StartCase{"NoSmartHomeToken", Nothing,
                  [](E2eTest& t) {
                    // The fault lasts for three answers, so retrying the sign-in does not get past
                    // it, and no device list is requested.
                    t.cloud_->InjectFault(
                        Endpoint::kToken,
                        Fault::Status(400, R"({"error":"invalid_grant"})", 3));
                  },
                  "SQ-P100", kNoSmartHomeToken, 0},
        StartCase{"NoSmartHomeDomain",
                  [](E2eTest& t) {
                    // Removing the route leaves the host without an address for the device
                    // service, so it fails with no device request.
                    t.options_.orbisConfig["routes"].erase(
                        "com.orvanta.cloud.smarthome");
                  },
                  Nothing, "SQ-P100", kNoSmartHomeDomain, 0},
        StartCase{"ThreeEmptyBodies", Nothing,
                  DeviceFault(Fault::Status(500, "", 3)), "SQ-P100",
                  kNoDeviceList, 3},
        StartCase{"TwoFailuresThenSuccess", Nothing,
                  DeviceFault(Fault::Status(500, "", 2)), "SQ-P100", kSuccess,
                  3},
        StartCase{"ErrorStatusBodyStillRead", Nothing,
                  DeviceFault(Fault::Status(503, kDeviceList, 3)), "SQ-P100",
                  kSuccess, 3},
        // How each body is read is DeviceListTest's; here what a body that
        // names no such printer and one that cannot be read do to the
        // requests and the log.
        StartCase{"ProductNotAmongTheDevices", Nothing, Nothing, "SQ-P999",
                  kPrinterNotFound, 1},
        StartCase{"DeviceNotAnObject", Nothing,
                  DeviceFault(Fault::Status(200, "[42]")), "SQ-P100",
                  kNoDeviceList, 1, true},
        StartCase{"TwoDevicesWithTheProduct",
                  Devices(nlohmann::json::array(
                      {cloud::MakeDevice("d1", "SQ-DUP", "SN1", "one"),
                       cloud::MakeDevice("d2", "SQ-DUP", "SN2", "two")})),
                  Nothing, "SQ-DUP", kSuccess, 1}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
      // The name becomes part of the test's name, so it must be unique and keep to letters, digits
      // and underscores.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill::test
