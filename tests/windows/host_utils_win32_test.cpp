// SPDX-License-Identifier: Apache-2.0
// The utility library's Windows build: the real registry under HKEY_USERS,
// the real user SID, GUIDs and the logger's file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ov_logger.h"
#include "papyra_util.h"
#include "platform/code_page.h"
#include "registry_writer.h"

namespace {

using skyquill::platform::WideToNarrow;

// A key of its own per test process under HKEY_CURRENT_USER, which is
// HKEY_USERS\<SID of the current user>.
class RegistryTest : public ::testing::Test {
 protected:
  // rand repeats its sequence in each process unless it is seeded, so the thread id tells
  // concurrent processes apart, while rand varies the key between tests on the same thread.
  void SetUp() override {
    subKey_ = L"SOFTWARE\\Orvanta\\SkyquillTest\\" +
              std::to_wstring(skyquill::test::CurrentThreadId()) + L"-" +
              std::to_wstring(std::rand());
  }
  void TearDown() override { skyquill::test::DeleteCurrentUserTree(subKey_); }

  // Names the same key that the helpers reach through HKEY_CURRENT_USER, but as a path below
  // HKEY_USERS. A value written one way can therefore be checked the other way.
  std::wstring UsersPath() const {
    return PapyraUtil::ProcessUtils::GetCurrentUserSidstr() + L"\\" + subKey_;
  }

  std::wstring subKey_;
};

// The helper writes below HKEY_CURRENT_USER and GetValue reads below HKEY_USERS, so a wrong SID or
// a wrong path makes the reads fail.
TEST_F(RegistryTest, ReadsTheCurrentUsersValuesThroughTheirSid) {
  struct Case {
    std::wstring name, value;
  };
  const Case cases[] = {
      {L"LatestVersion", L"20240101"},
      {L"Empty", L""},
      {L"Euro", L"\u20AC 12"},
      {L"", L"default value"},
  };
  // All values are written before the first read, so a lookup that ignored the name would return
  // another case's value.
  for (const auto& c : cases) {
    ASSERT_TRUE(
        skyquill::test::WriteCurrentUserString(subKey_, c.name, c.value));
  }
  for (const auto& c : cases) {
    // Differs from each expected value, so a GetValue that returned true without storing anything
    // would be caught below.
    std::wstring value = L"stale";
    ASSERT_TRUE(PapyraUtil::RegistryUtils::GetValue(HKEY_USERS, UsersPath(),
                                                    c.name, value, 0xF003F))
        << WideToNarrow(c.name);
    EXPECT_EQ(value, c.value) << WideToNarrow(c.name);
  }
}

// One string goes through all three refusals and is compared at the end, so a failed read must
// leave the caller's text alone. The first refusal concerns a value that exists but is a DWORD,
// not a string.
TEST_F(RegistryTest, RefusesMissingKeysMissingValuesAndOtherTypes) {
  ASSERT_TRUE(skyquill::test::WriteCurrentUserDword(subKey_, L"Number", 7));
  std::wstring value = L"untouched";
  EXPECT_FALSE(PapyraUtil::RegistryUtils::GetValue(HKEY_USERS, UsersPath(),
                                                   L"Number", value, 0xF003F));
  EXPECT_FALSE(PapyraUtil::RegistryUtils::GetValue(HKEY_USERS, UsersPath(),
                                                   L"Missing", value, 0xF003F));
  EXPECT_FALSE(PapyraUtil::RegistryUtils::GetValue(
      HKEY_USERS, UsersPath() + L"\\NoSuchKey", L"Number", value, 0xF003F));
  EXPECT_EQ(value, L"untouched");
}

// The reverse direction: SetValue writes below HKEY_USERS and the helper reads through
// HKEY_CURRENT_USER. Nothing has created the Terms key before, so SetValue has to create it as
// well.
TEST_F(RegistryTest, SetValueWritesTheRealRegistry) {
  ASSERT_TRUE(PapyraUtil::RegistryUtils::SetValue(
      HKEY_USERS, UsersPath() + L"\\Terms", L"AcceptedVersion", L"3"));
  std::wstring value;
  ASSERT_TRUE(skyquill::test::ReadCurrentUserString(subKey_ + L"\\Terms",
                                                    L"AcceptedVersion", value));
  EXPECT_EQ(value, L"3");
}

// S-1-5-21 starts the SIDs of ordinary local and domain accounts. Under a built-in account such as
// LocalSystem, S-1-5-18, this test fails.
TEST(ProcessUtilsWin32, SidIsTheWindowsSidOfTheUser) {
  const std::wstring sid = PapyraUtil::ProcessUtils::GetCurrentUserSidstr();
  EXPECT_TRUE(
      std::regex_match(WideToNarrow(sid), std::regex(R"(S-1-5-21(-[0-9]+)+)")))
      << WideToNarrow(sid);
}

TEST(TimeUtilsWin32, GuidsAreBracedUpperCaseAndDistinct) {
  const std::regex form(
      R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  // A set drops duplicates, so it reaches 100 entries only if all 100 GUIDs differ.
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = PapyraUtil::TimeUtils::GenerateGUID();
    ASSERT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OvLoggerWin32, WritesOneEscapedLinePerRecordIntoANewFolder) {
  const char* temp = std::getenv("TEMP");
  ASSERT_NE(temp, nullptr);
  const std::string folder = std::string(temp) + "\\skyquill-log-" +
                             std::to_string(skyquill::test::CurrentThreadId()) +
                             "-" + std::to_string(std::rand());
  // Neither the folder nor its nested subfolder exists yet, so the logger has to create both
  // levels.
  const std::string log = folder + "\\nested\\skyquill.log";
  // Lies beside the log folder, not in it, so that writing the settings does not need the folder
  // to exist.
  const std::string settings = folder + "-settings.json";
  {
    // The enclosing block closes the stream, so the file is complete before the logger is asked
    // for its path.
    std::ofstream out(settings);
    std::string escaped;
    // JSON needs each backslash doubled: C:\a is written as C:\\a.
    for (char c : log)
      escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    out << "{\"logFile\": \"" << escaped << "\"}";
  }
  // Has to come before this process first uses the logger's settings. The assertion after it stops
  // the test if another path is already in force.
  _putenv_s("SKYQUILL_HOST_SETTINGS", settings.c_str());
  ASSERT_EQ(OvLogger::GetInstance()->LogFilePath(), log);

  std::wstringstream first;
  first << L"C:\\path\nsecond line(Tag)";
  OvLogger::GetInstance()->Log(LOG_LEVEL_INFO, first);
  std::wstringstream second;
  second << L"failed(Other)";
  OvLogger::GetInstance()->Log(LOG_LEVEL_ERROR, second);

  // Binary mode keeps a carriage return in the line, where the full match below would reject it.
  std::ifstream in(log, std::ios::binary);
  ASSERT_TRUE(in) << log;
  std::string line1, line2, extra;
  ASSERT_TRUE(std::getline(in, line1));
  ASSERT_TRUE(std::getline(in, line2));
  EXPECT_FALSE(std::getline(in, extra)) << "one line per record";
  const std::string thread = std::to_string(skyquill::test::CurrentThreadId());
  const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";
  // The record's single backslash is expected doubled and its line break as a backslash followed
  // by n, which keeps the record on one line. The 3 before the thread id belongs to
  // LOG_LEVEL_INFO, and the 4 in the second line to LOG_LEVEL_ERROR.
  EXPECT_TRUE(std::regex_match(
      line1, std::regex(stamp + "3 " + thread +
                        R"( C:\\\\path\\nsecond line\(Tag\))")))
      << line1;
  EXPECT_TRUE(std::regex_match(
      line2, std::regex(stamp + "4 " + thread + R"( failed\(Other\))")))
      << line2;
}

// The log's default path is made from the app-data folder, and is shown to
// the user: one kind of separator. Each case runs in a process of its own,
// so the settings are read anew.
struct DefaultLogPathCase {
  const char* name;
  const char* settingsJson;
  // Only the end is compared, because the system's app-data folder differs between users and
  // machines.
  const char* expectedEnd;
};

class DefaultLogPathWin32
    : public ::testing::TestWithParam<DefaultLogPathCase> {};

TEST_P(DefaultLogPathWin32, HasOnlyBackslashes) {
  const char* temp = std::getenv("TEMP");
  ASSERT_NE(temp, nullptr);
  const std::string settings =
      std::string(temp) + "\\skyquill-default-log-" +
      std::to_string(skyquill::test::CurrentThreadId()) + "-" +
      std::to_string(std::rand()) + ".json";
  // The temporary stream closes at the end of this statement, so the logger finds a complete file.
  std::ofstream(settings) << GetParam().settingsJson;
  _putenv_s("SKYQUILL_HOST_SETTINGS", settings.c_str());
  const std::string path = OvLogger::GetInstance()->LogFilePath();
  std::remove(settings.c_str());
  const std::string end = GetParam().expectedEnd;
  EXPECT_EQ(path.find('/'), std::string::npos) << path;
  // Must be fatal: with a shorter path the subtraction below would wrap around and substr would
  // throw.
  ASSERT_GE(path.size(), end.size()) << path;
  EXPECT_EQ(path.substr(path.size() - end.size()), end) << path;
}

// The first case supplies the folder, so its whole path is known. The second has no userAppData,
// so the logger picks the base folder itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultLogPathWin32,
    ::testing::Values(
        DefaultLogPathCase{"GivenAppDataFolder",
                           R"({"userAppData": "C:\\Users\\p\\Orvanta"})",
                           "C:\\Users\\p\\Orvanta\\log\\skyquill.log"},
        DefaultLogPathCase{"SystemAppDataFolder", "{}",
                           "\\Orvanta\\log\\skyquill.log"}),
    [](const ::testing::TestParamInfo<DefaultLogPathCase>& info) {
      // Becomes part of the test's name, so each case needs a distinct name made of letters,
      // digits or underscores.
      return std::string(info.param.name);
    });

}  // namespace
