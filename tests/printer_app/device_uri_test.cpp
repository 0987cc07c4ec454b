// SPDX-License-Identifier: Apache-2.0
// The device URI names exactly one cloud printer; anything else is refused
// with a reason a user can act on.
#include "device_uri.h"

#include <gtest/gtest.h>

namespace skyquill::printer_app {
namespace {

// Checks the parser that turns a device URI into a product id and a device id, and the function
// that writes such an address back as a URI. Good URIs must decode to the expected parts and
// survive a round trip through both functions. Bad ones must be refused with a telling reason and
// leave the caller's address alone.
struct GoodUri {
  const char* uri;
  const char* productId;
  const char* deviceId;
};

class AcceptsDeviceUri : public ::testing::TestWithParam<GoodUri> {};

TEST_P(AcceptsDeviceUri, DecodesBothParts) {
  CloudPrinterAddress address;
  std::string why;
  ASSERT_TRUE(ParseDeviceUri(GetParam().uri, address, why)) << why;
  EXPECT_EQ(address.productId, GetParam().productId);
  EXPECT_EQ(address.deviceId, GetParam().deviceId);
  // Written back, the address reads the same.
  CloudPrinterAddress again;
  // This fails if MakeDeviceUri() leaves out an escape: SN/1 written with a bare slash would read
  // back as three parts.
  ASSERT_TRUE(ParseDeviceUri(MakeDeviceUri(address), again, why)) << why;
  EXPECT_EQ(again.productId, address.productId);
  EXPECT_EQ(again.deviceId, address.deviceId);
}

// Escapes are decoded after the URI is split, so %2F puts a slash into the device id without
// starting a new part. Hex digits may be in either case. The literal before "ber" is split because
// b and e would otherwise be read as part of the \x escape.
INSTANTIATE_TEST_SUITE_P(
    Uris, AcceptsDeviceUri,
    ::testing::Values(
        GoodUri{"skyquill://SQ-P100/SN100001", "SQ-P100", "SN100001"},
        GoodUri{"skyquill://SQ%20P100/SN%2F1", "SQ P100", "SN/1"},
        GoodUri{"skyquill://sq%2dp100/sn%2a", "sq-p100", "sn*"},
        GoodUri{"skyquill://%C3%9Cber/J%C3%B6rg", "\xc3\x9c" "ber",
                "J\xc3\xb6rg"}),
    [](const ::testing::TestParamInfo<GoodUri>& info) {
      // The index serves as the name because URIs hold characters that GoogleTest does not allow
      // in test names.
      return "Case" + std::to_string(info.index);
    });

struct BadUri {
  const char* uri;
  const char* because;  // part of the reason given
};

class RefusesDeviceUri : public ::testing::TestWithParam<BadUri> {};

TEST_P(RefusesDeviceUri, SaysWhy) {
  // Both parts start out filled, so a parser that writes one of them before it finds the error is
  // caught.
  CloudPrinterAddress address{"kept", "kept"};
  std::string why;
  EXPECT_FALSE(ParseDeviceUri(GetParam().uri, address, why));
  EXPECT_NE(why.find(GetParam().because), std::string::npos) << why;
  EXPECT_EQ(address.productId, "kept");
  EXPECT_EQ(address.deviceId, "kept");
}

// A wrong scheme is answered with the expected form, and the scheme is matched case-sensitively.
// User names, ports and queries are refused by naming the character. Control characters are looked
// for after decoding, so %0D and %00 do not get through as escapes.
INSTANTIATE_TEST_SUITE_P(
    Uris, RefusesDeviceUri,
    ::testing::Values(
        BadUri{"", "skyquill://PRODUCT-ID/DEVICE-ID"},
        BadUri{"ipp://SQ-P100/SN100001", "skyquill://PRODUCT-ID/DEVICE-ID"},
        BadUri{"SKYQUILL://SQ-P100/SN100001", "skyquill://PRODUCT-ID/DEVICE-ID"},
        BadUri{"skyquill://SQ-P100", "names no device"},
        BadUri{"skyquill:///SN100001", "product id is empty"},
        BadUri{"skyquill://SQ-P100/", "device id is empty"},
        BadUri{"skyquill://SQ-P100/SN1/x", "more than two parts"},
        BadUri{"skyquill://SQ-P100/SN1?x=1", "holds \"?\""},
        BadUri{"skyquill://user@SQ-P100/SN1", "holds \"@\""},
        BadUri{"skyquill://SQ-P100:631/SN1", "holds \":\""},
        BadUri{"skyquill://SQ-P100/SN%", "two hexadecimal digits"},
        BadUri{"skyquill://SQ-P100/SN%4", "two hexadecimal digits"},
        BadUri{"skyquill://SQ%G0/SN1", "two hexadecimal digits"},
        BadUri{"skyquill://SQ-P100/SN%0D%0Ax", "control character"},
        BadUri{"skyquill://SQ-P100/SN%00", "control character"}),
    [](const ::testing::TestParamInfo<BadUri>& info) {
      return "Case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace skyquill::printer_app
