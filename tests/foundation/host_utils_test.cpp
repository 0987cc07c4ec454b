// SPDX-License-Identifier: Apache-2.0
// The host utility library as the product meets it: the logger's file, the
// registry store, identifiers, JSON text, XML and the host settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include "common/log_record.h"
#include "common_cfg_mgr.h"
#include "de_files.h"
#include "json_sdk.h"
#include "log_reader.h"
#include "ov_logger.h"
#include "ov_xml_document.h"
#include "papyra_util.h"
#include "platform/code_page.h"
#include "printer_util.h"
#include "scoped_environment.h"
#include "system_environment.h"
#include "temp_dir.h"

namespace {

using skyquill::test::ParseLog;
using skyquill::test::ReadFileBytes;
using skyquill::test::TempDir;
using skyquill::test::UseHostSettings;
using skyquill::test::WriteFileBytes;

// The kernel's thread id, which is the number the log carries in its thread column;
// std::thread::id would not be comparable with it.
long ThisThread() { return static_cast<long>(syscall(SYS_gettid)); }

TEST(Logger, WritesOneEscapedLinePerRecordAndCreatesFolders) {
  TempDir folder;
  // Neither folder exists yet, so the logger has to create both levels.
  const std::string logFile = folder / "deep/er/skyquill.log";
  skyquill::test::ScopedEnvironment environment;
  ASSERT_TRUE(UseHostSettings(environment, folder / "settings.json",
                              R"({"logFile": ")" + logFile + R"("})"));
  ASSERT_EQ(OvLogger::GetInstance()->LogFilePath(), logFile);

  skyquill::LogInfo("Enter InitLumoModule.", "InitLumoModule");
  // Holds a backslash, a line feed, a carriage return, a lone byte that is not valid UTF-8, and a
  // valid two-byte character.
  const std::string awkward = "a\\b\nc\rd \xE4 \xC3\xA4";
  skyquill::LogError(awkward, "Tag");

  const std::string raw = ReadFileBytes(logFile);
  const std::string tid = std::to_string(ThisThread());
  // Info records carry level 3 and errors level 4. Backslash, line feed and carriage return are
  // written as two visible characters each, which keeps a record on one line; the other bytes pass
  // unchanged, even the invalid one.
  const std::regex format(
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} 3 " + tid +
      " Enter InitLumoModule\\.\\(InitLumoModule\\)\n"
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} 4 " +
      tid + " a\\\\\\\\b\\\\nc\\\\rd \xE4 \xC3\xA4\\(Tag\\)\n");
  EXPECT_TRUE(std::regex_match(raw, format)) << raw;

  const auto entries = ParseLog(raw);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].level, 4);
  EXPECT_EQ(entries[1].thread, ThisThread());
  // Parsing must undo the escapes exactly, so the original text comes back with its tag attached.
  EXPECT_EQ(entries[1].text, awkward + "(Tag)");

  struct stat info {};
  ASSERT_EQ(stat(logFile.c_str(), &info), 0);
  // The mask covers the group and other bits. Mode 0600 gives 0 and passes, while 0644 would leave
  // 044 and fail.
  EXPECT_EQ(info.st_mode & 0077, 0u) << "log readable by others";
}

TEST(Logger, ConcurrentRecordsNeverInterleave) {
  TempDir folder;
  skyquill::test::ScopedEnvironment environment;
  ASSERT_TRUE(
      UseHostSettings(environment, folder / "settings.json",
                      R"({"logFile": ")" + (folder / "log.txt") + R"("})"));
  constexpr int kThreads = 8;
  constexpr int kRecords = 100;
  // Long records make a torn or mixed line more likely to show when writes overlap.
  const std::string filler(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        skyquill::LogInfo("t" + std::to_string(t) + " " + filler, "Tag");
      }
    });
  }
  // All threads must be done before the file is read, or the count of 800 could fall short.
  for (auto& thread : threads) thread.join();

  const auto entries = skyquill::test::ReadLogFile(folder / "log.txt");
  ASSERT_EQ(entries.size(), size_t{kThreads * kRecords});
  std::set<long> threadIds;
  for (int t = 0; t < kThreads; ++t) {
    // Matches the whole text at level 3, so a record broken up by another thread would lower its
    // thread's count below 100.
    EXPECT_EQ(skyquill::test::CountRecords(
                  entries, "t" + std::to_string(t) + " " + filler + "(Tag)", 3),
              size_t{kRecords});
  }
  for (const auto& entry : entries) threadIds.insert(entry.thread);
  // The records have to carry the id of the thread that wrote them; a shared or cached id would
  // make this set smaller than eight.
  EXPECT_EQ(threadIds.size(), size_t{kThreads});
}

TEST(HostSettings, DefaultsBelowUserAppData) {
  TempDir folder;
  skyquill::test::ScopedEnvironment environment;
  ASSERT_TRUE(
      UseHostSettings(environment, folder / "settings.json",
                      R"({"userAppData": ")" + (folder / "appdata") + R"("})"));
  // Only userAppData is set, so the log path is built from it, and country and host URL fall back
  // to built-in values.
  EXPECT_EQ(OvLogger::GetInstance()->LogFilePath(),
            folder / "appdata/log/skyquill.log");
  // Takes a Windows-style path with a leading backslash and returns one with slashes below the
  // user's folder.
  EXPECT_EQ(DE::GetUserAppdataFullFile("\\log\\cookie_cur.txt"),
            folder / "appdata/log/cookie_cur.txt");
  EXPECT_EQ(SystemEnvironment::GetCurrentUserServiceCountry(), "US");
  EXPECT_EQ(ProductAdapt::CommonCfgMgr::GetInstance()->GetNexhubHostURL(),
            "https://nexhub.skyquill.invalid");
}

TEST(HostSettings, MembersFromTheFileAndReadOncePerProcess) {
  TempDir folder;
  skyquill::test::ScopedEnvironment environment;
  // The number given for logFile is deliberate: one bad member must not spoil the valid ones
  // beside it.
  ASSERT_TRUE(UseHostSettings(
      environment, folder / "settings.json",
      R"({"serviceCountry": "DE", "nexhubHostUrl": "https://hub.test",
          "logFile": 7, "userAppData": ")" +
          (folder / "appdata") + R"("})"));
  EXPECT_EQ(SystemEnvironment::GetCurrentUserServiceCountry(), "DE");
  EXPECT_EQ(ProductAdapt::CommonCfgMgr::GetInstance()->GetNexhubHostURL(),
            "https://hub.test");
  // A member of the wrong type keeps its default.
  EXPECT_EQ(OvLogger::GetInstance()->LogFilePath(),
            folder / "appdata/log/skyquill.log");

  // The settings were already read above, so this edit must go unnoticed. A test that needs other
  // settings has to put them in place before the first read.
  WriteFileBytes(folder / "settings.json", R"({"serviceCountry": "FR"})");
  EXPECT_EQ(SystemEnvironment::GetCurrentUserServiceCountry(), "DE");
}

TEST(HostSettings, MalformedFileKeepsDefaults) {
  TempDir folder;
  skyquill::test::ScopedEnvironment environment;
  // The text ends after a comma. The country in front of the break is not used either: a file that
  // does not parse counts as a whole as absent.
  ASSERT_TRUE(UseHostSettings(environment, folder / "settings.json",
                              R"({"serviceCountry": "DE",)"));
  EXPECT_EQ(SystemEnvironment::GetCurrentUserServiceCountry(), "US");
}

TEST(HostSettings, FileBesideTheHostExecutableWithoutEnvironment) {
  ASSERT_TRUE(skyquill::test::ClaimHostSettings());
  TempDir folder;
  skyquill::test::ScopedEnvironment environment;
  environment.Unset("SKYQUILL_HOST_SETTINGS");
  // Without the variable the settings come from host_settings.json in the executable's folder, so
  // this path must be set before anything reads a setting.
  PrinterUtil::SetExecutablePathForTesting(folder / "host/app");
  WriteFileBytes(folder / "host/host_settings.json",
                 R"({"serviceCountry": "JP"})");
  EXPECT_EQ(PrinterUtil::GetCurrentExePathA(), folder / "host");
  EXPECT_EQ(SystemEnvironment::GetCurrentUserServiceCountry(), "JP");
  // Takes the override back, as the folder it points into goes away with this test.
  PrinterUtil::SetExecutablePathForTesting("");
}

// The registry is kept as a directory tree: a key is a folder, and a value is a file in it whose
// bytes are the data. Each test gets its own tree below folder_, and sid_ is the first part of the
// keys used under HKEY_USERS.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        UseHostSettings(environment_, folder_ / "settings.json",
                        R"({"registryRoot": ")" + (folder_ / "reg") + R"("})"));
    sid_ = PapyraUtil::ProcessUtils::GetCurrentUserSidstr();
  }
  // Builds the folder independently of the store, so the tests can check the layout on disk. For
  // the sid S-1-22-1-1000 it is reg/HKEY_USERS/S-1-22-1-1000/SOFTWARE/Orvanta/Terms.
  std::string KeyFolder() const {
    return folder_ /
           ("reg/HKEY_USERS/" + skyquill::platform::WideToNarrow(sid_) +
            "/SOFTWARE/Orvanta/Terms");
  }
  TempDir folder_;
  skyquill::test::ScopedEnvironment environment_;
  std::wstring sid_;
};

TEST_F(RegistryStore, ReadsValueFromTheDocumentedLayout) {
  // Written as a plain file and not through SetValue, so a matching mistake in writer and reader
  // cannot hide.
  ASSERT_TRUE(WriteFileBytes(KeyFolder() + "/LatestVersion", "12"));
  std::wstring value;
  EXPECT_TRUE(PapyraUtil::RegistryUtils::GetValue(
      HKEY_USERS, sid_ + L"\\SOFTWARE\\Orvanta\\Terms", L"LatestVersion", value,
      0xF003F));
  EXPECT_EQ(value, L"12");

  // Registry names ignore case.
  value.clear();
  // The value was cleared first, so this read cannot pass on the result of the one before. The
  // files keep their original spelling, and the lookup has to find them on a case-sensitive file
  // system.
  EXPECT_TRUE(PapyraUtil::RegistryUtils::GetValue(
      HKEY_USERS, sid_ + L"\\software\\ORVANTA\\terms", L"latestversion", value,
      0xF003F));
  EXPECT_EQ(value, L"12");
}

TEST_F(RegistryStore, SetValueWritesExactUtf8AndReadsBack) {
  const std::wstring text = L"2.0 \u00E4\u20AC";
  ASSERT_TRUE(PapyraUtil::RegistryUtils::SetValue(
      HKEY_USERS, sid_ + L"\\SOFTWARE\\Orvanta\\Terms", L"Accepted", text));
  // The file holds just the text, with no terminator or line end: U+00E4 becomes C3 A4 and U+20AC
  // becomes E2 82 AC.
  EXPECT_EQ(ReadFileBytes(KeyFolder() + "/Accepted"),
            "2.0 \xC3\xA4\xE2\x82\xAC");
  std::wstring value;
  ASSERT_TRUE(PapyraUtil::RegistryUtils::GetValue(
      HKEY_USERS, sid_ + L"\\SOFTWARE\\Orvanta\\Terms", L"Accepted", value, 0));
  EXPECT_EQ(value, text);

  // Overwriting goes through the existing spelling of the key.
  ASSERT_TRUE(PapyraUtil::RegistryUtils::SetValue(
      HKEY_USERS, sid_ + L"\\software\\orvanta\\terms", L"accepted", L"3"));
  EXPECT_EQ(ReadFileBytes(KeyFolder() + "/Accepted"), "3");
}

TEST_F(RegistryStore, MissingOrUnsafeNamesAreNotRead) {
  ASSERT_TRUE(WriteFileBytes(KeyFolder() + "/Present", "1"));
  // Lies beside the registry root, where the names with ".." below would lead if they were
  // followed.
  ASSERT_TRUE(WriteFileBytes(folder_ / "secret", "outside"));
  const std::wstring key = sid_ + L"\\SOFTWARE\\Orvanta\\Terms";
  struct Case {
    HKEY root;
    std::wstring key;
    std::wstring name;
  };
  // The unsafe rows aim at files that exist. From reg/HKEY_USERS two steps up reach folder_, and
  // from the Terms key it takes six, so a refusal cannot be mistaken for a file that is simply
  // missing.
  const Case cases[] = {
      {HKEY_USERS, key, L"Absent"},
      {HKEY_USERS, sid_ + L"\\SOFTWARE\\Nobody", L"Present"},
      {HKEY_USERS, sid_ + L"\\SOFTWARE\\Orvanta", L"Terms"},  // a key
      {reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002)), key,
       L"Present"},
      {HKEY_USERS, L"..\\..", L"secret"},
      {HKEY_USERS, key, L"../../../../../../secret"},
      {HKEY_USERS, key, L".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(skyquill::platform::WideToNarrow(c.key + L" " + c.name));
    std::wstring value = L"untouched";
    EXPECT_FALSE(PapyraUtil::RegistryUtils::GetValue(c.root, c.key, c.name,
                                                     value, 0xF003F));
    // A failed read leaves the caller's value as it was, so the return value is the only sign of
    // failure.
    EXPECT_EQ(value, L"untouched");
  }
  EXPECT_FALSE(
      PapyraUtil::RegistryUtils::SetValue(HKEY_USERS, L"..\\x", L"v", L"1"));
  EXPECT_FALSE(skyquill::test::FileExists(folder_ / "x/v"));
}

TEST(ProcessUtils, SidTextNamesTheEffectiveUser) {
  // The last part is the effective user id, not the real one: user 1000 gives S-1-22-1-1000.
  EXPECT_EQ(PapyraUtil::ProcessUtils::GetCurrentUserSidstr(),
            L"S-1-22-1-" + std::to_wstring(geteuid()));
}

// Accepts one optional sign followed by at least one ASCII digit, and nothing else. Blanks, a
// decimal point, a hex prefix and digits of other scripts are refused.
TEST(StringUtil, IsNumberW) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"0", true},    {L"12", true},   {L"-3", true},      {L"+4", true},
      {L"", false},    {L"-", false},   {L"1.5", false},    {L" 1", false},
      {L"1 ", false},  {L"0x1", false}, {L"\u0663", false},  // Arabic 3
      {L"12a", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(PapyraUtil::StringUtil::IsNumberW(text), expected)
        << skyquill::platform::WideToNarrow(text);
  }
}

TEST(TimeUtils, GuidIsRandomUpperCaseInBraces) {
  // The fixed 4 and the [89AB] after it are the version and variant marks of a random GUID; the
  // remaining digits are free.
  const std::regex form(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"
      "\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string guid = PapyraUtil::TimeUtils::GenerateGUID();
    ASSERT_TRUE(std::regex_match(guid, form)) << guid;
    seen.insert(guid);
  }
  // The set drops duplicates, so any repeated GUID would make it smaller than 1000.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TimeUtils, NowFollowsTheClockUnlessPinned) {
  const int64_t wall = static_cast<int64_t>(std::time(nullptr));
  // Five seconds of slack allow for a slow machine between the two clock readings.
  EXPECT_LE(std::llabs(PapyraUtil::TimeUtils::now_s() - wall), 5);
  PapyraUtil::TimeUtils::SetNowForTesting(1000);
  EXPECT_EQ(PapyraUtil::TimeUtils::now_s(), 1000);
  // A second pin replaces the first, so a test can move time forward in steps, here by 3420
  // seconds.
  PapyraUtil::TimeUtils::SetNowForTesting(4420);
  EXPECT_EQ(PapyraUtil::TimeUtils::now_s(), 4420);
  // The pinned time outlasts the calls that set it, so it has to be cleared before real time is
  // seen again.
  PapyraUtil::TimeUtils::ClearNowForTesting();
  EXPECT_LE(std::llabs(PapyraUtil::TimeUtils::now_s() - wall), 5);
}

TEST(Files, FileExistsAndExePath) {
  TempDir folder;
  ASSERT_TRUE(WriteFileBytes(folder / "f", "x"));
  EXPECT_TRUE(DE::FileExists(skyquill::platform::NarrowToWide(folder / "f")));
  // A folder exists but does not count as a file.
  EXPECT_FALSE(DE::FileExists(skyquill::platform::NarrowToWide(folder.Path())));
  EXPECT_FALSE(DE::FileExists(skyquill::platform::NarrowToWide(folder / "g")));

  PrinterUtil::SetExecutablePathForTesting("/opt/host/bin/app");
  EXPECT_EQ(PrinterUtil::GetCurrentExePathA(), "/opt/host/bin");
  // Comes to 260 characters, one more than fits with the terminating zero, so the result is empty.
  PrinterUtil::SetExecutablePathForTesting("/" + std::string(259, 'a'));
  EXPECT_EQ(PrinterUtil::GetCurrentExePathA(), "");
  PrinterUtil::SetExecutablePathForTesting("");
}

TEST(JsonSdkTest, AddedMembersKeepTheirOrder) {
  JsonSdk json;
  std::string text;
  // An empty string counts as no object yet: the first call creates it and later calls append.
  ASSERT_TRUE(json.AddStringPairsToJsonString(text, {"zeta", "1"}));
  ASSERT_TRUE(json.AddStringPairsToJsonString(text, {"alpha", "2"}));
  ASSERT_TRUE(json.AddStringPairsToJsonString(text, {"mid", "q\"\\"}));
  // The order is that of the calls and not alphabetical, and quote and backslash in the value are
  // escaped.
  EXPECT_EQ(text, R"({"zeta":"1","alpha":"2","mid":"q\"\\"})");

  std::string existing = R"({"b": 1, "a": [true]})";
  // The text is written anew without its blanks, the old members stay in place, and the key "0"
  // goes last although it would sort first.
  ASSERT_TRUE(json.AddStringPairsToJsonString(existing, {"0", "x"}));
  EXPECT_EQ(existing, R"({"b":1,"a":[true],"0":"x"})");
}

TEST(JsonSdkTest, AddRefusesWhatIsNotAnObjectAndNeverThrows) {
  JsonSdk json;
  // An array, a cut-off object, a bare string and a single blank. The blank is refused although an
  // empty string is accepted.
  for (std::string text : {"[1]", "{\"a\":", "\"s\"", " "}) {
    const std::string before = text;
    EXPECT_FALSE(json.AddStringPairsToJsonString(text, {"k", "v"})) << before;
    EXPECT_EQ(text, before);
  }
  std::string text;
  // The byte FF cannot occur in UTF-8. The member is still added, and the resulting text has to be
  // valid JSON.
  EXPECT_TRUE(json.AddStringPairsToJsonString(text, {"k", "bad \xFF byte"}));
  EXPECT_TRUE(json.IsJsonValid(text));
}

TEST(JsonSdkTest, ReadersOnWellAndIllFormedText) {
  JsonSdk json;
  // The array mixes a good element, one whose id is a number and one that is no object, to serve
  // the index checks further down.
  const std::string doc =
      R"({"s": "v", "n": 5, "arr": [{"id": "a"}, {"id": 3}, "x"], "o": {}})";
  EXPECT_TRUE(json.IsJsonValid(doc));
  EXPECT_TRUE(json.IsJsonValid("[]"));
  EXPECT_FALSE(json.IsJsonValid(""));
  EXPECT_FALSE(json.IsJsonValid("{\"a\":1"));
  EXPECT_FALSE(json.IsJsonValid("{} trailing"));

  EXPECT_TRUE(json.IsContainJsonKey(doc, "n"));
  EXPECT_FALSE(json.IsContainJsonKey(doc, "id"));  // not top level
  EXPECT_FALSE(json.IsContainJsonKey("[1]", "0"));
  EXPECT_FALSE(json.IsContainJsonKey("{", "a"));

  std::string value = "old";
  EXPECT_TRUE(json.GetJsonStringValueByKey(doc, "s", value));
  EXPECT_EQ(value, "v");
  value = "old";
  // A number is not turned into text: "n" holds 5 and the read fails. This and the next two
  // failures must leave "old" in place.
  EXPECT_FALSE(json.GetJsonStringValueByKey(doc, "n", value));
  EXPECT_FALSE(json.GetJsonStringValueByKey(doc, "missing", value));
  EXPECT_FALSE(json.GetJsonStringValueByKey("not json", "s", value));
  EXPECT_EQ(value, "old");

  EXPECT_TRUE(json.IsJsonValueArrayType(doc, "arr"));
  EXPECT_FALSE(json.IsJsonValueArrayType(doc, "o"));
  EXPECT_FALSE(json.IsJsonValueArrayType(doc, "missing"));

  EXPECT_TRUE(json.GetJsonArrayStringValueByKey(doc, "arr", "id", value, 0));
  EXPECT_EQ(value, "a");
  value = "old";
  // Index 1 has a numeric id, 2 is a plain string, 3 is past the end and -1 is negative. They all
  // fail without touching the value.
  for (int index : {1, 2, 3, -1}) {
    EXPECT_FALSE(
        json.GetJsonArrayStringValueByKey(doc, "arr", "id", value, index))
        << index;
  }
  EXPECT_FALSE(json.GetJsonArrayStringValueByKey(doc, "o", "id", value, 0));
  EXPECT_EQ(value, "old");
}

TEST(JsonSdkTest, DeeplyNestedTextDoesNotCrash) {
  JsonSdk json;
  // With 100000 nested arrays, a parser or destructor that recursed once per level could run out
  // of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(json.IsJsonValid(deep));
  // The top level is an array, so the answer is no, whatever the key.
  EXPECT_FALSE(json.IsContainJsonKey(deep, "a"));
}

TEST(XmlDocument, ErrorsAreTheParserNumbers) {
  TempDir folder;
  OvXMLDocument missing;
  EXPECT_EQ(missing.LoadFile(folder / "none.xml"),
            tinyxml2::XML_ERROR_FILE_NOT_FOUND);
  // After a failed load the root is a null element that can still be queried, so callers test
  // IsElementNull and need no pointer check.
  EXPECT_TRUE(missing.RootElement().IsElementNull());

  ASSERT_TRUE(WriteFileBytes(folder / "bad.xml", "<config a='1'>"));
  OvXMLDocument bad;
  // An element never closed.
  EXPECT_EQ(bad.LoadFile(folder / "bad.xml"),
            tinyxml2::XML_ERROR_MISMATCHED_ELEMENT);
  OvXMLDocument empty;
  EXPECT_EQ(empty.Parse(""), tinyxml2::XML_ERROR_EMPTY_DOCUMENT);
}

TEST(XmlDocument, NavigationAttributesAndText) {
  OvXMLDocument doc;
  ASSERT_EQ(doc.Parse("<?xml version='1.0'?><root a=' x '><child>text</child>"
                      "<child>second</child><empty/></root>"),
            0);
  const OvXmlElement root = doc.FirstNode("root");
  ASSERT_FALSE(root.IsElementNull());
  // Blanks inside an attribute value are kept.
  EXPECT_EQ(root.Attribute("a"), " x ");
  // A missing attribute reads as an empty string, so it cannot be told from one that is present
  // but empty.
  EXPECT_EQ(root.Attribute("b"), "");
  // Of the two elements named "child" the first in document order is returned.
  EXPECT_EQ(root.FirstNode("child").Value(), "text");
  EXPECT_EQ(root.FirstNode("empty").Value(), "");
  EXPECT_TRUE(root.FirstNode("none").IsElementNull());
  // Navigation from a null element gives another null element, so a chain of calls needs just one
  // check at its end.
  EXPECT_TRUE(root.FirstNode("none").FirstNode("child").IsElementNull());
  EXPECT_EQ(root.FirstNode("none").Attribute("a"), "");
  EXPECT_TRUE(doc.FirstNode("child").IsElementNull());  // top level only
  EXPECT_FALSE(doc.RootElement().IsElementNull());
}

}  // namespace
