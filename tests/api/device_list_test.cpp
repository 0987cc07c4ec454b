// SPDX-License-Identifier: Apache-2.0
// The device-list walk of StartSkyquill: matching and unreadable bodies.
#include "api/device_list.h"

#include <gtest/gtest.h>

#include <string>

#include "skyquill/skyquill.h"

namespace skyquill {
namespace {

// Hands device-list bodies to FindPrinterInDeviceList and compares the returned code, and whether
// an error text was set, with what each row expects. A row holds the body, the product identifier
// looked for and the code; the one parameterized test judges every row. The rows keep three
// outcomes apart: a match, a walkable body without a match, and a body that gives no device list.
// Only strings go in, so neither a cloud nor an installation has to be set up.
struct WalkCase {
  const char* name;
  std::string body;
  std::string productId;
  int32_t code;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it a failure would dump the struct's raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class DeviceListTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DeviceListTest, FindsThePrinterOrSaysWhyNot) {
  const WalkCase& c = GetParam();
  std::string error;
  EXPECT_EQ(FindPrinterInDeviceList(c.body, c.productId, error), c.code);
  // Only an unreadable body has a message for the level-4 record.
  EXPECT_EQ(error.empty(), c.code != kNoDeviceList) << error;
}

// The two literals join into one array with P100 first, so a search for P200 has to pass a device
// that does not match.
const char kTwoDevices[] =
    R"([{"devId":"d1","devInfo":{"prodId":"P100","sn":"S1"}},)"
    R"({"devId":"d2","devInfo":{"prodId":"P200","sn":"S2"}}])";

// An absent prodId counts as empty: with an empty identifier the first device's P1 differs and the
// second, which has only an sn, matches. The 42 after a match is harmless, yet alone it gives
// kNoDeviceList.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceListTest,
    ::testing::Values(
        WalkCase{"SecondDeviceMatches", kTwoDevices, "P200", kSuccess},
        WalkCase{"NoDeviceMatches", kTwoDevices, "P300", kPrinterNotFound},
        WalkCase{"CaseDiffers", kTwoDevices, "p100", kPrinterNotFound},
        WalkCase{"TrailingBlank", kTwoDevices, "P100 ", kPrinterNotFound},
        WalkCase{"EmptyArray", "[]", "P100", kPrinterNotFound},
        WalkCase{"EmptyObject", "{}", "P100", kPrinterNotFound},
        WalkCase{"Null", "null", "P100", kPrinterNotFound},
        WalkCase{"ObjectMemberValuesWalked",
                 R"({"b":{"devInfo":{"prodId":"P1"}},"a":{"devInfo":{}}})",
                 "P1", kSuccess},
        WalkCase{"EmptyIdMatchesAbsentProdId",
                 R"([{"devInfo":{"prodId":"P1"}},{"devInfo":{"sn":"S"}}])", "",
                 kSuccess},
        WalkCase{"EmptyIdMatchesEmptyProdId", R"([{"devInfo":{"prodId":""}}])",
                 "", kSuccess},
        WalkCase{"EmptyIdDoesNotMatchAProdId",
                 R"([{"devInfo":{"prodId":"P1"}}])", "", kPrinterNotFound},
        WalkCase{"WalkStopsBeforeALaterBadDevice",
                 R"([{"devInfo":{"prodId":"P1"}},42])", "P1", kSuccess},
        WalkCase{"NotOneDocument", "[] []", "P1", kNoDeviceList},
        WalkCase{"Truncated", R"([{"devInfo":{"prodId":"P1")", "P1",
                 kNoDeviceList},
        WalkCase{"DeviceNotAnObject", R"([42])", "P1", kNoDeviceList},
        WalkCase{"DeviceIsAString", R"(["P1"])", "P1", kNoDeviceList},
        WalkCase{"NoDevInfo", R"([{"devId":"d1"}])", "P1", kNoDeviceList},
        WalkCase{"DevInfoNull", R"([{"devInfo":null}])", "P1", kNoDeviceList},
        WalkCase{"DevInfoArray", R"([{"devInfo":[]}])", "P1", kNoDeviceList},
        WalkCase{"ProdIdNumber", R"([{"devInfo":{"prodId":100}}])", "100",
                 kNoDeviceList},
        WalkCase{"TopLevelString", R"("P1")", "P1", kNoDeviceList},
        WalkCase{"TopLevelNumber", "7", "7", kNoDeviceList},
        WalkCase{"TopLevelBoolean", "true", "P1", kNoDeviceList}),
    [](const ::testing::TestParamInfo<WalkCase>& info) {
      // Becomes part of the test's name, so it must be unique and made of letters, digits or
      // underscores.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill
