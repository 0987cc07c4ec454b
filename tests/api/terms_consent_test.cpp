// SPDX-License-Identifier: Apache-2.0
// The terms consent check as a table over the registry store.
#include "api/terms_consent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "papyra_util.h"
#include "scoped_environment.h"
#include "temp_dir.h"

namespace skyquill {
namespace {

using Text = std::optional<std::wstring>;  // nullopt: value not written

// Runs the consent check against a registry store that holds just the values of one table row.
// SetUp points the host settings at a temporary directory, the test body writes the row's texts
// through Write, and CheckTermsConsent then reads them back and gives the answer to compare. The
// settings must be in place before the first registry access, because they are read once. A second
// test takes the number conversion alone, without a store.
struct ConsentCase {
  const char* name;
  Text local526;
  Text signed526;
  Text local10271;
  Text signed10271;
  bool expected;
};

// GoogleTest finds this overload by argument type and shows the row's name in messages instead of
// its raw bytes.
void PrintTo(const ConsentCase& c, std::ostream* os) { *os << c.name; }

class TermsConsentTest : public ::testing::TestWithParam<ConsentCase> {
 protected:
  void SetUp() override {
    // Each case runs in its own process, so the host settings (read once)
    // can point at a registry store of this case alone.
    ASSERT_TRUE(test::UseHostSettings(
        environment_, dir_ / "host_settings.json",
        R"({"registryRoot": ")" + dir_.Path() + R"(/registry", "logFile": ")" +
            dir_.Path() + R"(/log.txt"})"));
  }

  void Write(const std::wstring& key, const std::wstring& name,
             const Text& value) {
    // An absent text leaves the value out of the store, while L"" is written as an empty value, so
    // the table can test the two apart.
    if (value) {
      ASSERT_TRUE(PapyraUtil::RegistryUtils::SetValue(
          HKEY_USERS, PapyraUtil::ProcessUtils::GetCurrentUserSidstr() + key,
          name, *value));
    }
  }

  test::ScopedEnvironment environment_;
  test::TempDir dir_{"consent"};
};

TEST_P(TermsConsentTest, DecidesFromLatestAndAcceptedVersions) {
  const ConsentCase& c = GetParam();
  const std::wstring local = L"\\SOFTWARE\\Orvanta\\Papyra\\TMS\\Local";
  const std::wstring signedBase = L"\\SOFTWARE\\Orvanta\\Papyra\\TMS\\Signed\\";
  // The two versions of a type lie differently: the latest is a value named after the type under
  // Local, the accepted one is a value named Version in a subkey of its own under Signed.
  Write(local, L"526", c.local526);
  Write(signedBase + L"526", L"Version", c.signed526);
  Write(local, L"10271", c.local10271);
  Write(signedBase + L"10271", L"Version", c.signed10271);
  EXPECT_EQ(CheckTermsConsent(), c.expected);
}

const Text none = std::nullopt;

// A latest version that is missing, not a number or not above zero skips its type; otherwise the
// accepted one must be at least as high. Latest 10 with accepted 9 fails, though as text "10"
// sorts before "9" and would pass. Latest 0 with accepted -5 passes because the type is skipped,
// not compared. An accepted text that is no number passes, but a missing one fails, and a number
// outside 32 bits fails on either side, even a negative one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TermsConsentTest,
    ::testing::Values(
        ConsentCase{"NothingWritten", none, none, none, none, true},
        ConsentCase{"AcceptedSame", L"3", L"3", none, none, true},
        ConsentCase{"AcceptedNewer", L"3", L"4", none, none, true},
        ConsentCase{"AcceptedOlder", L"3", L"2", none, none, false},
        ConsentCase{"AcceptedMissing", L"3", none, none, none, false},
        ConsentCase{"LatestZeroSkipped", L"0", L"-5", none, none, true},
        ConsentCase{"LatestNegativeSkipped", L"-1", none, none, none, true},
        ConsentCase{"LatestEmptySkipped", L"", none, none, none, true},
        ConsentCase{"LatestNotANumberSkipped", L"v3", L"1", none, none, true},
        ConsentCase{"AcceptedNotANumberPasses", L"3", L"three", none, none,
                    true},
        ConsentCase{"LeadingZeros", L"007", L"7", none, none, true},
        ConsentCase{"ComparedAsNumbersNotText", L"10", L"9", none, none, false},
        ConsentCase{"SecondTypeFails", L"3", L"3", L"5", L"4", false},
        ConsentCase{"SecondTypeMissing", L"3", L"3", L"5", none, false},
        ConsentCase{"BothAccepted", L"3", L"3", L"10", L"10", true},
        ConsentCase{"FirstFailsSecondFine", L"4", L"3", L"1", L"1", false},
        ConsentCase{"SecondTypeTenOverNine", none, none, L"10", L"9", false},
        ConsentCase{"LargestVersionsFit", L"2147483647", L"2147483647", none,
                    none, true},
        ConsentCase{"LatestOutOfRangeRefused", L"2147483648", L"2147483648",
                    none, none, false},
        ConsentCase{"AcceptedOutOfRangeRefused", L"3", L"99999999999999999999",
                    none, none, false},
        ConsentCase{"NegativeOutOfRangeRefused", L"-2147483649", none, none,
                    none, false}),
    [](const ::testing::TestParamInfo<ConsentCase>& info) {
      // GoogleTest needs these names unique and made of letters, digits or underscores, so a new
      // row's name must keep to that.
      return std::string(info.param.name);
    });

TEST(ConsentVersion, ConvertsWithinTheSigned32BitRange) {
  struct Case {
    std::wstring text;
    bool ok;
    int32_t value;
  };
  // A false result covers both text that is no number and a number out of range, while the consent
  // table lets the first pass and refuses the second.
  const Case cases[] = {{L"0", true, 0},
                        {L"+12", true, 12},
                        {L"-2147483648", true, INT32_MIN},
                        {L"2147483647", true, INT32_MAX},
                        {L"2147483648", false, 0},
                        {L"-2147483649", false, 0},
                        {L"4294967303", false, 0},  // would wrap to 7
                        {L"", false, 0},
                        {L"-", false, 0}};
  for (const Case& c : cases) {
    int32_t value = -99;
    EXPECT_EQ(ParseConsentVersion(c.text, value), c.ok)
        << std::string(c.text.begin(), c.text.end());
    // The output is checked for accepted texts alone, so the 0 in the refused rows is filler and
    // promises nothing.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace skyquill
