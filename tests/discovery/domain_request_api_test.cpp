// SPDX-License-Identifier: Apache-2.0
// Route lookup against the route SDK stand-in: what the lookup returns and
// logs, which SDK calls it makes, and the init record byte for byte.
#include "discovery/domain_request_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "log_reader.h"
#include "platform/exe_path.h"
#include "scoped_environment.h"
#include "skyquill_build_settings.h"
#include "temp_dir.h"

namespace {

using skyquill::discovery::DomainRequestApi;
using skyquill::test::CountRecords;
using skyquill::test::ReadFileBytes;
using skyquill::test::ReadLogFile;
using skyquill::test::ScopedEnvironment;
using skyquill::test::TempDir;
using skyquill::test::UseHostSettings;
using skyquill::test::WriteFileBytes;

// Runs GetDomainUrl in a temporary installation and checks the returned URL, the log file and the
// traces the route SDK leaves in its cache folder. The fixture writes the CA bundle and route
// configuration and points settings, environment and executable path at them, which has to happen
// before a lookup. Tests then change one of those inputs, look up a route and read calls.log,
// service_list.txt or init_record.bin. The log file is kept across lookups within a test, so
// record counts cover all lookups made so far.
constexpr char kSmartHome[] = "com.orvanta.cloud.smarthome";
constexpr char kSmartHomeKey[] = "commercialCloudUrl";
constexpr char kPrint[] = "com.orvanta.cloud.print";
// Follows the message text directly, with no space between, so expected records are built by plain
// concatenation.
constexpr char kTag[] = "(DomainRequestApi::GetDomainUrl)";

// Routes are nested by service, then key, then country, with "default" for countries not listed:
// "CN" has its own smart-home URL, while "US" falls back to the default. The doubled braces
// matter, because the JSON library turns a list of pairs that start with a string into an object.
nlohmann::json DefaultRoutes() {
  return {{"initResult", 0},
          {"nullUrl", false},
          {"routes",
           {{kSmartHome,
             {{kSmartHomeKey,
               {{"default", "https://127.0.0.12"},
                {"CN", "https://cn.127.0.0.12"}}}}},
            {kPrint, {{"ROOT", {{"default", "https://127.0.0.13"}}}}}}}};
}

// A host installation with only what the lookup reads: the executable's
// folder with the CA bundle and the route configuration, a common
// application-data folder and a log file.
class RouteLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.Path().empty());
    // The file only has to exist, which is why its content is no real certificate.
    WriteFileBytes(ExeDir() + "/config/cacert.pem", "not read by the lookup");
    WriteRoutes(DefaultRoutes());
    ASSERT_TRUE(UseHostSettings(environment_, root_ / "host_settings.json",
                                nlohmann::json{{"logFile", LogPath()},
                                               {"userAppData", root_ / "user"}}
                                    .dump()));
    environment_.Set("SKYQUILL_COMMON_APPDATA", CommonDir());
    // The install folder is derived from the executable's path, so a made-up file name inside it
    // is enough.
    skyquill::platform::SetExecutablePathForTesting(ExeDir() + "/host");
  }
  void TearDown() override {
    // The path is set for the whole process and has to be cleared before the temporary folder goes
    // away.
    skyquill::platform::SetExecutablePathForTesting("");
  }

  // Replaces the whole configuration. SetUp writes the working one, and failure cases overwrite it
  // before their lookup.
  void WriteRoutes(const nlohmann::json& config) {
    WriteFileBytes(ExeDir() + "/config/local_config/orbisConfig.json",
                   config.dump());
  }

  std::string ExeDir() const { return root_ / "install"; }
  std::string CommonDir() const { return root_ / "common"; }
  std::string CacheDir() const {
    return CommonDir() + "/Comms/Corvo/cache/orbis_cache";
  }
  std::string LogPath() const { return root_ / "skyquill.log"; }
  std::string Calls() const { return ReadFileBytes(CacheDir() + "/calls.log"); }

  ScopedEnvironment environment_;
  TempDir root_{"route-lookup"};
};

TEST_F(RouteLookupTest, ReturnsRouteOfCountryOrDefaultAndLogsIt) {
  struct Case {
    const char* country;
    const char* url;
  };
  const Case cases[] = {{"CN", "https://cn.127.0.0.12"},
                        {"US", "https://127.0.0.12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    // The SDK appends to this file, so it is removed to leave the calls of this round alone. The
    // log file can stay, because each round's record names a different URL and country.
    std::filesystem::remove(CacheDir() + "/calls.log");
    DomainRequestApi api;
    EXPECT_EQ(api.GetDomainUrl(c.country, kSmartHome, kSmartHomeKey), c.url);

    // The literal is split before "country" because a hex escape takes in all hex digits that
    // follow; joined, the "c" would become part of \xAC.
    const std::string record = std::string("Corvo ROOT Url: ") + c.url +
                               "\xA3\xAC" + "country code: " + c.country + kTag;
    EXPECT_EQ(CountRecords(ReadLogFile(LogPath()), record, 3), 1u);
    // Pins the order of calls: the URL is handed back to the SDK before the SDK is ended, and the
    // last call gets the handle from the start.
    EXPECT_EQ(Calls(), std::string("OrbisInit 0\nGetServiceUrlByKey ") +
                           kSmartHome + " " + kSmartHomeKey +
                           " 0\nReleaseMemoryInOrbis " + c.url +
                           "\nOrbisUnInit handle\n");
    EXPECT_EQ(ReadFileBytes(CacheDir() + "/service_list.txt"),
              std::string(kSmartHome) + "\n");
  }
  // Level 4 is the level the failure tests count as errors; a successful lookup must log none.
  for (const auto& entry : ReadLogFile(LogPath())) {
    EXPECT_NE(entry.level, 4) << entry.text;
  }
}

struct FailureCase {
  const char* name;
  nlohmann::json config;  // null: no route configuration file at all
  const char* error;
  const char* calls;
};

// GoogleTest finds this by argument type and shows the case's name where it would otherwise print
// the raw bytes or fields of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RouteLookupFailureTest
    : public RouteLookupTest,
      public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RouteLookupFailureTest, YieldsEmptyUrlOneErrorAndEndsTheSdk) {
  const FailureCase& c = GetParam();
  // SetUp has already written a working configuration, so the case without one has to delete it.
  if (c.config.is_null()) {
    std::filesystem::remove(ExeDir() + "/config/local_config/orbisConfig.json");
  } else {
    WriteRoutes(c.config);
  }
  DomainRequestApi api;
  EXPECT_EQ(api.GetDomainUrl("US", kPrint, "ROOT"), "");

  const auto entries = ReadLogFile(LogPath());
  EXPECT_EQ(CountRecords(entries, std::string(c.error) + kTag, 4), 1u);
  size_t errors = 0;
  for (const auto& entry : entries) {
    if (entry.level == 4) ++errors;
    // A failed lookup must not log the success record as well.
    EXPECT_EQ(entry.text.find("Corvo ROOT Url"), std::string::npos);
  }
  EXPECT_EQ(errors, 1u);
  // The SDK is ended after a failed start too, then with a null handle.
  EXPECT_EQ(Calls(), c.calls);
}

// Changes one top-level member of a working configuration, so a case fails for that member alone.
nlohmann::json With(const char* member, const nlohmann::json& value) {
  nlohmann::json config = DefaultRoutes();
  config[member] = value;
  return config;
}

// Codes that fit an int reach the call log unchanged, as 7 and both limits show; other values,
// text and floats included, give code 3. The smallest code is written as -2147483647 - 1 because
// 2147483648 does not fit an int. A missing route and a null URL differ in the SDK's result, 1
// against 0, but end alike: an empty URL, one error, and a release call with null.
INSTANTIATE_TEST_SUITE_P(
    Faults, RouteLookupFailureTest,
    ::testing::Values(
        FailureCase{"InitFails", With("initResult", 7),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 7\nOrbisUnInit null\n"},
        FailureCase{"InitFailsWithLargestCode", With("initResult", 2147483647),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 2147483647\nOrbisUnInit null\n"},
        FailureCase{"InitFailsWithSmallestCode",
                    With("initResult", -2147483647 - 1),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit -2147483648\nOrbisUnInit null\n"},
        // Values no result code can hold are a broken configuration, never
        // a code that wraps round to success.
        FailureCase{"InitResultOf2To32", With("initResult", 4294967296ULL),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"InitResultAboveLargestCode",
                    With("initResult", 2147483648LL),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"InitResultBelowSmallestCode",
                    With("initResult", -2147483649LL),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"InitResultHuge", With("initResult", 1e99),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"InitResultZeroAsFloat", With("initResult", 0.0),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"InitResultAsText", With("initResult", "0"),
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"NoConfiguration", nullptr,
                    "[CRVORBISService] OrbisInit failed!",
                    "OrbisInit 3\nOrbisUnInit null\n"},
        FailureCase{"NoRoute", With("routes", nlohmann::json::object()),
                    "[CRVORBISService] get ROOT failed!",
                    "OrbisInit 0\nGetServiceUrlByKey com.orvanta.cloud.print "
                    "ROOT 1\nReleaseMemoryInOrbis null\nOrbisUnInit handle\n"},
        FailureCase{"NullUrl", With("nullUrl", true),
                    "[CRVORBISService] get ROOT failed!",
                    "OrbisInit 0\nGetServiceUrlByKey com.orvanta.cloud.print "
                    "ROOT 0\nReleaseMemoryInOrbis null\nOrbisUnInit handle\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The record as the route SDK must see it, built from the offsets alone.
std::string ExpectedRecord(const std::string& country, const std::string& ca,
                           const std::string& config,
                           const std::string& cache) {
  // The size is the end of the last field, 1112 + 256 = 1368. Starting from zeros also covers the
  // unused tail of each field.
  std::string record(1368, '\0');
  auto put = [&record](size_t offset, size_t size, const std::string& text) {
    // The strict comparison keeps room for a terminating zero. Text that does not fit is left out,
    // not cut: nine characters go into a field of ten, ten characters leave it all zeros.
    if (text.size() < size) record.replace(offset, text.size(), text);
  };
  put(0, 10, country);
  put(10, 10, country);
  put(20, 10, country);
  // The fourth copy of the country has 50 bytes, so "ABCDEFGHIJ" appears here although the three
  // fields before it stay empty.
  put(30, 50, country);
  put(80, 100, SKYQUILL_APP_VERSION);
  put(180, 100, "corvo");
  put(280, 64, "Windows 10 Home China");
  put(344, 64, "18362.1500");
  put(408, 64, "PCDomoraSkyquill");
  put(472, 64, "PC111");
  put(536, 64, "PCDomoraSkyquill");
  put(600, 256, config);
  put(856, 256, ca);
  put(1112, 256, cache);
  return record;
}

TEST_F(RouteLookupTest, InitRecordHoldsEveryFieldAndZerosElsewhere) {
  // Ten characters no longer fit the three short country fields.
  for (const std::string country : {"US", "ABCDEFGHIJ"}) {
    SCOPED_TRACE(country);
    DomainRequestApi api;
    api.GetDomainUrl(country, kSmartHome, kSmartHomeKey);
    const std::string record = ReadFileBytes(CacheDir() + "/init_record.bin");
    // The size is the same after the second round, so each lookup replaces the record and does not
    // append to it.
    ASSERT_EQ(record.size(), 1368u);
    EXPECT_TRUE(record == ExpectedRecord(country,
                                         ExeDir() + "/config/cacert.pem",
                                         ExeDir() + "/config/local_config/"
                                                    "orbisConfig.json",
                                         CacheDir()));
  }
}

TEST_F(RouteLookupTest, MissingCaBundleLeavesItsFieldEmptyAndLookupGoesOn) {
  const std::string ca = ExeDir() + "/config/cacert.pem";
  for (const bool asFolder : {false, true}) {
    SCOPED_TRACE(asFolder ? "folder" : "missing");
    // Removes the file from SetUp in the first round and does no harm in the second, when nothing
    // is there.
    std::filesystem::remove_all(ca);
    // A folder of the right name must count as a missing bundle, so testing for mere existence
    // would not do.
    if (asFolder) std::filesystem::create_directories(ca);
    DomainRequestApi api;
    EXPECT_EQ(api.GetDomainUrl("US", kPrint, "ROOT"), "https://127.0.0.13");
    const std::string record = ReadFileBytes(CacheDir() + "/init_record.bin");
    ASSERT_EQ(record.size(), 1368u);
    EXPECT_EQ(record.substr(856, 256), std::string(256, '\0'));
    // The configuration path next to the empty field is still filled in, shown by its first five
    // characters.
    EXPECT_EQ(record.substr(600, 5), ExeDir().substr(0, 5));
    EXPECT_EQ(DomainRequestApi::GetCAPath(), "");
  }
  // Twice per lookup round (record and the direct call), two rounds.
  EXPECT_EQ(
      CountRecords(
          ReadLogFile(LogPath()),
          "ca file " + ca + "does not exist.(DomainRequestApi::GetCAPath)", 4),
      4u);
}

}  // namespace
