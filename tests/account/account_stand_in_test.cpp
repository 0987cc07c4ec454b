// SPDX-License-Identifier: Apache-2.0
// The account service stand-in's own parsing: its configuration's result
// sequences and the redirect that carries the code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_config.h"
#include "authorization_code.h"

namespace lumo {
namespace {

TEST(AccountStandIn, ConfigTakesOneValueOrASequence) {
  const AccountConfig config = ParseAccountConfig(R"({
      "initResults": [9, 9, 0], "uninitResults": 1, "isAccountLoggedIn": [11],
      "delivery": ["inline", "never", "bogus", "othertype"],
      "deliveryDelayMs": "soon", "signInResults": [], "user": 5,
      "deliverOnFile": ["", 7, "/run/gate1"],
      "registerNotifyResults": [0, 4]})");
  const std::vector<int32_t> inits = {NthResult(config.initResults, 0, -1),
                                      NthResult(config.initResults, 2, -1),
                                      NthResult(config.initResults, 7, -1)};
  EXPECT_EQ(inits, (std::vector<int32_t>{9, 0, 0}));  // the last repeats
  // A bare number acts as a sequence of one, so index 3 still gives 1.
  EXPECT_EQ(NthResult(config.uninitResults, 3, -1), 1);
  EXPECT_EQ(NthResult(config.isAccountLoggedIn, 1, -1), 11);
  EXPECT_EQ(NthResult(config.registerNotifyResults, 1, -1), 4);
  // Unknown modes are skipped, the rest keep their order.
  EXPECT_EQ(config.delivery,
            (std::vector<Delivery>{Delivery::kInline, Delivery::kNever,
                                   Delivery::kOtherType}));
  // The number 7 is dropped, but the empty string counts as an entry, so "/run/gate1" moves from
  // index 2 to index 1.
  EXPECT_EQ(config.deliverOnFile, (std::vector<std::string>{"", "/run/gate1"}));
  // Wrong types and empty sequences keep the defaults.
  EXPECT_EQ(config.deliveryDelayMs, std::vector<int32_t>{0});
  EXPECT_EQ(config.signInResults, std::vector<int32_t>{0});
  EXPECT_EQ(config.user, "");
}

TEST(AccountStandIn, MalformedConfigGivesTheDefaults) {
  // The third text breaks off after a 9, yet initResults must be {0}: nothing from a partial parse
  // is kept.
  for (const char* text : {"", "[1]", "{\"initResults\": [9"}) {
    const AccountConfig config = ParseAccountConfig(text);
    EXPECT_EQ(config.initResults, std::vector<int32_t>{0}) << text;
    EXPECT_EQ(config.delivery, std::vector<Delivery>{Delivery::kThread});
    EXPECT_TRUE(config.authorizeUrl.empty());
  }
}

TEST(AccountStandIn, ReadsTheCodeFromTheRedirect) {
  const std::string headers =
      "HTTP/1.1 302 Found\r\ncache-control: no-store\r\n"
      "LOCATION:  "
      "lumo://redirect_uri?code=4%2Fab%3D%2B+c&state=s1#frag\r\n\r\n";
  const std::string location = LocationHeader(headers);
  EXPECT_EQ(location, "lumo://redirect_uri?code=4%2Fab%3D%2B+c&state=s1#frag");
  std::string value;
  ASSERT_TRUE(QueryValue(location, "code", value));
  EXPECT_EQ(value, "4/ab=++c");  // "+" is no blank in a code
  ASSERT_TRUE(QueryValue(location, "state", value));
  EXPECT_EQ(value, "s1");
  // "frag" stands after the "#", outside the query, and must not be found as a parameter.
  EXPECT_FALSE(QueryValue(location, "frag", value));
  EXPECT_FALSE(QueryValue("lumo://redirect_uri", "code", value));
  EXPECT_EQ(LocationHeader("HTTP/1.1 200 OK\r\n\r\n"), "");
  EXPECT_EQ(FormEncode("a b/c~"), "a%20b%2Fc~");
  // "%zz" has no hex digits and "%4" is cut short, so both are copied unchanged.
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace lumo
