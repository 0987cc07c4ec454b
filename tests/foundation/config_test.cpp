// SPDX-License-Identifier: Apache-2.0
// The installation's configuration reader and executable-relative paths.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <functional>

#include "common/exe_relative_path.h"
#include "discovery/skyquill_xml_config.h"
#include "log_reader.h"
#include "platform/code_page.h"
#include "platform/exe_path.h"
#include "printer_util.h"
#include "scoped_environment.h"
#include "temp_dir.h"

namespace skyquill::discovery {
namespace {

using test::TempDir;
using test::UseHostSettings;
using test::WriteFileBytes;

// Pairs a getter with the attribute it reads. The member pointer lets one test body run against
// each getter, and name serves the log texts as well as the test names.
struct Getter {
  const char* name;
  const char* attribute;
  int32_t (SkyquillXmlConfig::*read)(std::string&);
};

void PrintTo(const Getter& getter, std::ostream* out) { *out << getter.name; }

const Getter kGetters[] = {
    {"GetOauthHostUrl", "oauth_host", &SkyquillXmlConfig::GetOauthHostUrl},
    {"GetPrintCloudScopeUrl", "printer_cloud_scope",
     &SkyquillXmlConfig::GetPrintCloudScopeUrl},
    {"GetDomoraScope", "domora_scope", &SkyquillXmlConfig::GetDomoraScope},
};

// The three expected values differ from one another, so a getter that read its neighbour's
// attribute would fail. The attribute "other" checks that unknown ones do no harm.
constexpr char kFullConfig[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<config oauth_host=\"https://127.0.0.11\"\n"
    "        "
    "printer_cloud_scope=\"https://print.skyquill.invalid/auth/print\"\n"
    "        domora_scope=\"https://smarthome.skyquill.invalid/auth/devices\"\n"
    "        other=\"ignored\"/>\n";

// Must stay in step with kFullConfig: the values are repeated here by hand, and an attribute that
// matches neither comparison falls through to the domora_scope value.
std::string Expected(const Getter& getter) {
  if (std::string(getter.attribute) == "oauth_host")
    return "https://127.0.0.11";
  if (std::string(getter.attribute) == "printer_cloud_scope") {
    return "https://print.skyquill.invalid/auth/print";
  }
  return "https://smarthome.skyquill.invalid/auth/devices";
}

class ConfigGetter : public ::testing::TestWithParam<Getter> {
 protected:
  // Sends the log into this test's own folder, so that Log() sees the records of this test alone.
  // A failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(UseHostSettings(environment_, folder_ / "settings.json",
                                R"({"logFile": ")" + LogFile() + R"("})"));
  }
  std::string ConfigFile() const { return folder_ / "skyquill_config.xml"; }
  std::string LogFile() const { return folder_ / "log.txt"; }
  std::vector<test::LogEntry> Log() const {
    return test::ReadLogFile(LogFile());
  }
  // Builds a new reader for the call, so no state carries over between calls;
  // ReadsTheFileAnewOnEveryCall keeps one reader for that reason. The return value is the getter's
  // own error number, 0 on success.
  int32_t Read(std::string& value) {
    SkyquillXmlConfig config(ConfigFile());
    return (config.*GetParam().read)(value);
  }
  // The suffix the logger puts after the message, for example
  // "(SkyquillXmlConfig::GetOauthHostUrl)".
  std::string Tag() const {
    return std::string("(SkyquillXmlConfig::") + GetParam().name + ")";
  }
  TempDir folder_;
  test::ScopedEnvironment environment_;
};

TEST_P(ConfigGetter, ReturnsThePresentAttribute) {
  ASSERT_TRUE(WriteFileBytes(ConfigFile(), kFullConfig));
  // Starts out non-empty, so the test can tell a value that was written from one that was left
  // alone.
  std::string value = "stale";
  EXPECT_EQ(Read(value), 0);
  EXPECT_EQ(value, Expected(GetParam()));
  EXPECT_TRUE(Log().empty());
}

TEST_P(ConfigGetter, MissingFileLogsTheErrorNumberAndEmptiesValue) {
  std::string value = "stale";
  // No file was written, so the load fails, and the parser's number comes back unchanged as the
  // return value.
  EXPECT_EQ(Read(value), tinyxml2::XML_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, "");
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, 4);
  EXPECT_EQ(log[0].text,
            std::string(GetParam().name) +
                ", failed to load skyquill_config.xml, error=" +
                std::to_string(tinyxml2::XML_ERROR_FILE_NOT_FOUND) + Tag());
}

TEST_P(ConfigGetter, MalformedFileIsALoadError) {
  ASSERT_TRUE(WriteFileBytes(ConfigFile(), "<config oauth_host=\"x\""));
  // The number is the XML parser's own for this file.
  tinyxml2::XMLDocument parser;
  // Parsing the same file directly gives the number to expect, so the test does not depend on
  // which error tinyxml2 picks for a tag that is cut off.
  const int32_t parserError = parser.LoadFile(ConfigFile().c_str());
  // Guards the test itself: if the parser accepted this text, the comparison below would prove
  // nothing about errors.
  ASSERT_NE(parserError, tinyxml2::XML_SUCCESS);
  std::string value = "stale";
  EXPECT_EQ(Read(value), parserError);
  EXPECT_EQ(value, "");
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, std::string(GetParam().name) +
                             ", failed to load skyquill_config.xml, error=" +
                             std::to_string(parserError) + Tag());
}

TEST_P(ConfigGetter, OtherTopElementFailsWithEmptyValue) {
  // A "config" below the top does not count.
  ASSERT_TRUE(WriteFileBytes(ConfigFile(),
                             "<settings><config oauth_host=\"x\" "
                             "printer_cloud_scope=\"y\" domora_scope=\"z\"/>"
                             "</settings>"));
  std::string value = "stale";
  // The text is well-formed XML, so the log shows error=0 while the call still returns non-zero.
  // Callers have to go by the return value and not by the logged number.
  EXPECT_NE(Read(value), 0);
  EXPECT_EQ(value, "");
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, 4);
  EXPECT_EQ(log[0].text,
            std::string(GetParam().name) + " failed, error=0" + Tag());
}

TEST_P(ConfigGetter, MissingAttributeIsSuccessWithEmptyValue) {
  ASSERT_TRUE(WriteFileBytes(ConfigFile(), "<config unrelated=\"1\"/>"));
  std::string value = "stale";
  // An absent attribute is neither an error nor worth a log record, so a caller that needs the
  // value must test it for being empty.
  EXPECT_EQ(Read(value), 0);
  EXPECT_EQ(value, "");
  EXPECT_TRUE(Log().empty());
}

TEST_P(ConfigGetter, ReadsTheFileAnewOnEveryCall) {
  // The reader is created before the file exists, and the same object then serves all three reads.
  // A reader that loaded in its constructor or kept its first result would fail below.
  SkyquillXmlConfig config(ConfigFile());
  std::string value;
  ASSERT_TRUE(WriteFileBytes(ConfigFile(), kFullConfig));
  EXPECT_EQ((config.*GetParam().read)(value), 0);
  EXPECT_EQ(value, Expected(GetParam()));

  ASSERT_TRUE(WriteFileBytes(ConfigFile(), std::string("<config ") +
                                               GetParam().attribute +
                                               "=\"changed &amp; new\"/>"));
  EXPECT_EQ((config.*GetParam().read)(value), 0);
  // The entity &amp; arrives decoded as a plain ampersand.
  EXPECT_EQ(value, "changed & new");

  // After two good reads a deleted file must still be reported, and the earlier value must not
  // survive in the output.
  ASSERT_EQ(std::remove(ConfigFile().c_str()), 0);
  EXPECT_EQ((config.*GetParam().read)(value),
            tinyxml2::XML_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, "");
}

INSTANTIATE_TEST_SUITE_P(AllGetters, ConfigGetter,
                         ::testing::ValuesIn(kGetters),
                         [](const ::testing::TestParamInfo<Getter>& info) {
                           return std::string(info.param.name);
                         });

// Tests of paths derived from the executable's location, which they set by hand. Only the path
// text matters; no file is created at the executable's own path.
class HostDirectory : public ::testing::Test {
 protected:
  // Both the product and the host utilities must see the same executable.
  void SetExecutable(const std::string& path) {
    platform::SetExecutablePathForTesting(path);
    PrinterUtil::SetExecutablePathForTesting(path);
  }
  // The override lives outside the fixture object, so it is cleared here to keep it from reaching
  // the next test in the same process.
  void TearDown() override { SetExecutable(""); }
  TempDir folder_;
  test::ScopedEnvironment environment_;
};

TEST_F(HostDirectory, InstanceReadsTheInstallationsDefaultFile) {
  ASSERT_TRUE(
      UseHostSettings(environment_, folder_ / "settings.json",
                      R"({"logFile": ")" + (folder_ / "log.txt") + R"("})"));
  SetExecutable(folder_ / "host/printhost");
  // The default location is config/local_config below the executable's folder, here folder_/host.
  ASSERT_TRUE(WriteFileBytes(
      folder_ / "host/config/local_config/skyquill_config.xml", kFullConfig));
  SkyquillXmlConfig* instance = SkyquillXmlConfig::GetInstance();
  ASSERT_NE(instance, nullptr);
  // Repeated calls hand out the same object, so callers share it.
  EXPECT_EQ(SkyquillXmlConfig::GetInstance(), instance);
  std::string value;
  EXPECT_EQ(instance->GetOauthHostUrl(value), 0);
  EXPECT_EQ(value, "https://127.0.0.11");

  // An empty path selects the same default file as the shared instance.
  SkyquillXmlConfig byEmptyPath("");
  EXPECT_EQ(byEmptyPath.GetDomoraScope(value), 0);
  EXPECT_EQ(value, "https://smarthome.skyquill.invalid/auth/devices");
}

TEST_F(HostDirectory, NarrowDirectoryHasNoTrailingSeparator) {
  SetExecutable("/opt/host/printhost");
  EXPECT_EQ(GetHostExeDirA(), "/opt/host");
  // One slash and 259 letters make 260 characters, which leaves no room for a terminating zero in
  // a limit of 260. The answer is then empty, not cut short.
  SetExecutable("/" + std::string(259, 'a'));
  EXPECT_EQ(GetHostExeDirA(), "");
}

TEST_F(HostDirectory, ExeRelativePathWithinTheLimitOf260) {
  // Directory of 200 characters; the joined path may hold 259.
  const std::string directory = "/" + std::string(199, 'd');
  SetExecutable(directory + "/printhost");
  struct Case {
    std::wstring relative;
    std::wstring expected;  // empty: refused
  };
  const std::wstring dir = platform::NarrowToWide(directory);
  const std::wstring name58(58, L'n');
  // Backslashes turn into slashes, and a leading one is not doubled. The last row therefore counts
  // like the one before it: 200 + 1 + 59 = 260, one too many.
  const Case cases[] = {
      {L"config\\local_config\\code_to_at.dat",
       dir + L"/config/local_config/code_to_at.dat"},
      {L"\\config\\cacert.pem", dir + L"/config/cacert.pem"},
      {name58, dir + L"/" + name58},  // 200 + 1 + 58 = 259
      {name58 + L"n", L""},           // 260: no room for the terminating zero
      {L"\\" + name58 + L"n", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToNarrow(c.relative));
    std::wstring path = L"untouched";
    EXPECT_EQ(GetExeRelativePath(c.relative, path), !c.expected.empty());
    // A refusal leaves the output as it was, unlike the configuration getters, which empty it.
    EXPECT_EQ(path, c.expected.empty() ? L"untouched" : c.expected);
  }
}

TEST_F(HostDirectory, ExeRelativePathFailsWhenTheExecutableDoesNotFit) {
  // The executable path alone has 260 characters, so even the one-letter relative path must be
  // refused.
  SetExecutable("/" + std::string(259, 'a'));
  std::wstring path = L"untouched";
  EXPECT_FALSE(GetExeRelativePath(L"x", path));
  EXPECT_EQ(path, L"untouched");
}

}  // namespace
}  // namespace skyquill::discovery
