// SPDX-License-Identifier: Apache-2.0
// The UTF-8 and line-break checks of the upload's host texts, as tables.
#include "api/upload_arguments.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace skyquill {
namespace {

using platform::IsValidUtf8;

// Checks two text tests with fixed inputs: a table of byte sequences goes through IsValidUtf8, and
// two short lists go through HasLineBreak. Neither needs a cloud, an installation or any shared
// state.
struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, AcceptsWellFormedTextOnly) {
  EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid);
}

// The refused rows sit next to accepted limits. F4 8F BF BF is U+10FFFF, the last code point, and
// F4 90 80 80 would be U+110000. C0 AF would decode to 2F, a slash that fits in one byte, so the
// longer form is refused. ED A0 80 would be the surrogate U+D800. The row with a zero byte gives
// its length, since a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Test,
    ::testing::Values(
        Utf8Case{"Empty", "", true}, Utf8Case{"Ascii", "SN100001", true},
        Utf8Case{"TwoBytes", "caf\xC3\xA9", true},
        Utf8Case{"ThreeBytes", "\xE2\x82\xAC", true},
        Utf8Case{"FourBytes", "\xF0\x9D\x84\x9E", true},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", true},
        Utf8Case{"ZeroByteInside", std::string("a\0b", 3), true},
        Utf8Case{"LoneContinuation", "a\x80", false},
        Utf8Case{"CutShort", "caf\xC3", false},
        Utf8Case{"CutShortBeforeAscii", "\xE2\x82z", false},
        Utf8Case{"OverlongSlash", "\xC0\xAF", false},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", false},
        Utf8Case{"OverlongFourBytes", "\xF0\x80\x80\xAF", false},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false},
        Utf8Case{"AboveHighest", "\xF4\x90\x80\x80", false},
        Utf8Case{"LeadF5", "\xF5\x80\x80\x80", false},
        Utf8Case{"ByteFF", "\xFF", false}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) {
      return std::string(info.param.name);
    });

TEST(LineBreakTest, FindsCarriageReturnAndLineFeedAnywhere) {
  // Either character alone is enough, at the start, middle or end.
  for (const char* text : {"SN\r\nX-Injected: yes", "SN\r", "\nSN", "S\rN"}) {
    EXPECT_TRUE(HasLineBreak(text)) << text;
  }
  for (const char* text : {"", "SN100001", "SN 1\t2"}) {
    EXPECT_FALSE(HasLineBreak(text)) << text;
  }
}

}  // namespace
}  // namespace skyquill
