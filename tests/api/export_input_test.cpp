// SPDX-License-Identifier: Apache-2.0
// Host input and tokens the exports refuse before any request, the binding
// as the exports see it across UninitLumoModule, and StartSkyquill's
// records: in-process, against the local cloud and the account stand-in.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "installation.h"
#include "log_reader.h"
#include "skyquill/skyquill.h"
#include "test_cloud.h"

namespace skyquill {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// Drives the exported functions in-process against a local test cloud and checks the returned
// codes, the out strings, the requests that arrived and the log records. A test calls Bind first,
// which starts the cloud, builds an installation from it and runs InitLumoModule; TearDown unbinds
// again. Upload and Records work on the cloud and installation that Bind prepared. Three
// parameterized fixtures build on this one, for refused uploads, for tokens with a line break and
// for the records of StartSkyquill.
class ExportInputTest : public ::testing::Test {
 protected:
  // Has to return void, because the ASSERT macros leave a function without a value. The edit runs
  // after the defaults are filled in and before Build, so a test changes just the options it
  // names.
  void Bind(const std::function<void(test::InstallationOptions&)>& edit = {}) {
    ASSERT_TRUE(cloud_.Start());
    test::InstallationOptions options =
        test::DefaultInstallationOptions(cloud_);
    if (edit) edit(options);
    installation_ = std::make_unique<test::Installation>(options);
    ASSERT_TRUE(installation_->Build());
    installation_->UseInProcess();
    ASSERT_TRUE(InitLumoModule());
  }
  // Runs after a failed assertion too, and before the members are destroyed, so the cloud and the
  // installation still exist while the library unbinds.
  void TearDown() override { UninitLumoModule(); }

  // (level, text) of the records that carry `tag`.
  std::vector<std::pair<int, std::string>> Records(
      const std::string& tag) const {
    std::vector<std::pair<int, std::string>> records;
    // The parentheses are part of the match, so a tag that is merely the ending of a longer one
    // does not count.
    const std::string suffix = "(" + tag + ")";
    for (const test::LogEntry& entry :
         test::ReadLogFile(installation_->LogFile())) {
      // The length is tested first because the subtraction is unsigned: for a shorter text it
      // would wrap, and compare throws on a position past the end. "Enter
      // StartSkyquill.(StartSkyquill)" has 35 characters and its suffix 15, so the comparison
      // starts at 20.
      if (entry.text.size() >= suffix.size() &&
          entry.text.compare(entry.text.size() - suffix.size(), suffix.size(),
                             suffix) == 0) {
        records.emplace_back(entry.level, entry.text);
      }
    }
    return records;
  }

  int32_t Upload(const uint8_t* data, uint64_t size, const std::string& prodId,
                 const std::string& sn, const std::string& jobId,
                 std::string& taskId) {
    return SkyquillDataUpload(data, size, prodId, sn, SkyquillJob{jobId, 1, 0},
                              taskId);
  }

  test::TestCloud cloud_;
  // Null until Bind has run, and Records dereferences it. Declared after cloud_, so it is
  // destroyed first.
  std::unique_ptr<test::Installation> installation_;
};

struct RefusedUploadCase {
  const char* name;
  bool nullData;
  // Passed on as it stands, whatever the buffer holds. "print data" is 10 bytes long, so the rows
  // with 10 describe it truthfully and fail for their identifier alone.
  uint64_t size;
  std::string productId;  // empty: the device's own
  std::string deviceId;
  std::string jobId;
  int32_t code;
  std::string record;  // the one level-4 record, without its tag
};

void PrintTo(const RefusedUploadCase& c, std::ostream* out) { *out << c.name; }

class RefusedUploadTest
    : public ExportInputTest,
      public ::testing::WithParamInterface<RefusedUploadCase> {};

// Refused before the token, so nothing reaches any service and nothing of
// the document stays in the cloud.
TEST_P(RefusedUploadTest, RefusesBeforeAnyRequest) {
  const RefusedUploadCase& c = GetParam();
  Bind();
  const std::string data = "print data";
  // Filling empty fields from device 0 leaves each row with a single fault. It also means that
  // this table cannot express an empty identifier.
  const std::string productId =
      c.productId.empty() ? cloud_.Device(0).prodId : c.productId;
  const std::string deviceId =
      c.deviceId.empty() ? cloud_.Device(0).sn : c.deviceId;
  // A marker value: finding it unchanged afterwards shows that a refused upload does not touch the
  // out string.
  std::string taskId = "previous";
  EXPECT_EQ(Upload(c.nullData ? nullptr
                              : reinterpret_cast<const uint8_t*>(data.data()),
                   c.size, productId, deviceId, c.jobId, taskId),
            c.code);
  EXPECT_EQ(taskId, "previous");
  EXPECT_TRUE(cloud_->Requests().empty());
  // Comparing the whole list also catches a second record or one at another level.
  EXPECT_EQ(Records("SkyquillDataUpload"),
            (std::vector<std::pair<int, std::string>>{
                {4, c.record + "(SkyquillDataUpload)"}}));
}

// The size row passes 2^64 - 1, which its record spells out in decimal. The UTF-8 rows break the
// encoding in different ways: FF never occurs in it, C0 AF is an overlong form, and ED A0 80 would
// encode a surrogate. A line feed alone is refused just like CR LF.
INSTANTIATE_TEST_SUITE_P(
    Exports, RefusedUploadTest,
    ::testing::Values(
        RefusedUploadCase{"NullDataWithASize", true, 5, "", "", "job",
                          kPrintTransportFailed, "no print data for 5 bytes"},
        RefusedUploadCase{"SizeNoBodyCanHold", false,
                          std::numeric_limits<uint64_t>::max(), "", "", "job",
                          kPrintTransportFailed,
                          "print data of 18446744073709551615 bytes is too "
                          "large"},
        RefusedUploadCase{"ProductIdNotUtf8", false, 10, "SQ-P\xFF", "", "job",
                          kJsonReadError,
                          "product identifier is not valid UTF-8"},
        RefusedUploadCase{"DeviceIdNotUtf8", false, 10, "", "SN\xC0\xAF",
                          "job", kJsonReadError,
                          "device identifier is not valid UTF-8"},
        RefusedUploadCase{"JobIdNotUtf8", false, 10, "", "", "job\xED\xA0\x80",
                          kJsonReadError, "job identifier is not valid UTF-8"},
        RefusedUploadCase{"DeviceIdWithHeaderInjection", false, 10, "",
                          "SN100001\r\nX-Injected: yes", "job",
                          kHeaderTextRefused,
                          "device identifier holds a line break"},
        RefusedUploadCase{"DeviceIdWithLineFeed", false, 10, "",
                          "SN100001\nX", "job", kHeaderTextRefused,
                          "device identifier holds a line break"}),
    [](const ::testing::TestParamInfo<RefusedUploadCase>& info) {
      return std::string(info.param.name);
    });

// The counterpart of NullDataWithASize: a null pointer is refused only together with a size above
// zero.
TEST_F(ExportInputTest, NullDataWithZeroSizePrintsAnEmptyFile) {
  Bind();
  std::string taskId;
  ASSERT_EQ(Upload(nullptr, 0, cloud_.Device(0).prodId, cloud_.Device(0).sn,
                   "job", taskId),
            kSuccess);
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/files/execute")
                .size(),
            1u);
}

// A token whose text holds CR LF never goes into an Authorization line: it
// counts as no token.
class LineBreakTokenTest : public ExportInputTest,
                           public ::testing::WithParamInterface<const char*> {
};

TEST_P(LineBreakTokenTest, IsNotUsed) {
  const std::string call = GetParam();
  Bind();
  // In the raw string \r\n are JSON escapes, so the line break appears only once the body is
  // parsed. The status is 200, so it is the token's text and not a failed transfer that leads to
  // the refusal.
  cloud_->InjectFault(
      Endpoint::kToken,
      Fault::Status(200, R"({"access_token":"tok\r\nX-Injected: yes"})"));
  std::string out = "previous";
  std::string fetcher;
  // StartSkyquill needs the smart-home token, the other two the print-cloud token; hence the
  // different codes and fetcher names.
  if (call == "start") {
    EXPECT_EQ(StartSkyquill(SkyquillPrinter{"Office", cloud_.Device(0).prodId},
                            out),
              kNoSmartHomeToken);
    fetcher = "FetchDomoraToken";
  } else if (call == "upload") {
    const std::string data = "print data";
    EXPECT_EQ(Upload(reinterpret_cast<const uint8_t*>(data.data()),
                     data.size(), cloud_.Device(0).prodId,
                     cloud_.Device(0).sn, "job", out),
              kNoPrintCloudToken);
    fetcher = "FetchPrintCloudToken";
  } else {
    EXPECT_EQ(CancelSkyquill("T-1"), kNoPrintCloudToken);
    fetcher = "FetchPrintCloudToken";
  }
  EXPECT_EQ(out, "previous");
  // Exactly one token request: the fetch did take place and was not repeated after the refusal.
  EXPECT_EQ(cloud_->RequestsTo(Service::kOAuth, "/oauth2/v3/token").size(), 1u);
  EXPECT_TRUE(cloud_->Requests(Service::kSmartHome).empty());
  EXPECT_TRUE(cloud_->Requests(Service::kPrint).empty());
  // The record stands under the function that fetched the token, not under the export that was
  // called.
  EXPECT_EQ(Records(fetcher),
            (std::vector<std::pair<int, std::string>>{
                {4, "access token holds a line break, not used(" + fetcher +
                        ")"}}));
}

// The strings select the branch in the test body; a value other than "start" or "upload" would run
// the cancel branch.
INSTANTIATE_TEST_SUITE_P(Exports, LineBreakTokenTest,
                         ::testing::Values("start", "upload", "cancel"));

TEST_F(ExportInputTest, UninitForgetsThePrintCloudToken) {
  Bind();
  const std::string data = "print data";
  std::string taskId;
  ASSERT_EQ(Upload(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                   cloud_.Device(0).prodId, cloud_.Device(0).sn, "job", taskId),
            kSuccess);
  UninitLumoModule();
  // Drops the sign-in and upload requests made so far, so the later checks count from zero.
  cloud_->ClearRequests();

  std::string again = "previous";
  // A token that outlived UninitLumoModule would let this upload reach the print service; instead
  // it ends with no request at all.
  EXPECT_EQ(Upload(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                   cloud_.Device(0).prodId, cloud_.Device(0).sn, "job", again),
            kNoPrintCloudToken);
  EXPECT_EQ(again, "previous");
  // The task identifier comes from the successful upload, so the call fails for want of a token
  // and not for a made-up identifier.
  EXPECT_EQ(CancelSkyquill(taskId), kNoPrintCloudToken);
  EXPECT_TRUE(cloud_->Requests().empty());

  // Bound again, the next upload signs in anew.
  ASSERT_TRUE(InitLumoModule());
  ASSERT_EQ(Upload(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                   cloud_.Device(0).prodId, cloud_.Device(0).sn, "job", again),
            kSuccess);
  // One token request since ClearRequests: the new binding fetched its own token.
  EXPECT_EQ(cloud_->RequestsTo(Service::kOAuth, "/oauth2/v3/token").size(), 1u);
}

// Every record StartSkyquill writes itself, in full and in order.
struct StartRecordsCase {
  const char* name;
  int isAccountLoggedIn;
  bool termsPending;  // a latest version of "526" without an accepted one
  int32_t code;
};

void PrintTo(const StartRecordsCase& c, std::ostream* out) { *out << c.name; }

class StartRecordsTest
    : public ExportInputTest,
      public ::testing::WithParamInterface<StartRecordsCase> {};

TEST_P(StartRecordsTest, WritesExactlyItsRecords) {
  const StartRecordsCase& c = GetParam();
  Bind([&](test::InstallationOptions& o) {
    o.lumoAccount["isAccountLoggedIn"] = c.isAccountLoggedIn;
  });
  if (c.termsPending) {
    // Written after InitLumoModule has run, so StartSkyquill must notice pending terms without a
    // new binding.
    ASSERT_TRUE(installation_->SetRegistryValue(
        "SOFTWARE\\Orvanta\\Papyra\\TMS\\Local", "526", "3"));
  }
  std::string jobId;
  EXPECT_EQ(StartSkyquill(SkyquillPrinter{"Office", cloud_.Device(1).prodId},
                          jobId),
            c.code);

  // These two level-3 records are expected in every row, so the account state is logged even when
  // the call then fails.
  std::vector<std::pair<int, std::string>> expected = {
      {3, "Enter StartSkyquill.(StartSkyquill)"},
      {3, "g_lumoIsAccountLoggedInFunc res is : " +
              std::to_string(c.isAccountLoggedIn) + "(StartSkyquill)"}};
  // Only a successful start logs a response; the failing rows must end without this third record.
  if (c.code == kSuccess) {
    std::string body = "[";
    // Rebuilds the logged body byte for byte: no blanks, this key order, and a comma before the
    // second device only. The bound of 2 must equal the number of devices the cloud lists, and a
    // change in either breaks the comparison.
    for (size_t i = 0; i < 2; ++i) {
      const test::TestDevice d = cloud_.Device(i);
      body += std::string(i == 0 ? "" : ",") + R"({"devId":")" + d.devId +
              R"(","devInfo":{"devName":")" + d.devName +
              R"(","prodId":")" + d.prodId + R"(","sn":")" + d.sn + R"("}})";
    }
    body += "]";
    expected.push_back({3, "response: " + body + "(StartSkyquill)"});
  }
  EXPECT_EQ(Records("StartSkyquill"), expected);
}

// Both signed-in rows expect the same records apart from the logged number. TermsPending keeps the
// state at 0, so only the registry value can cause its code.
INSTANTIATE_TEST_SUITE_P(
    Exports, StartRecordsTest,
    ::testing::Values(
        StartRecordsCase{"SignedIn", 0, false, kSuccess},
        StartRecordsCase{"SignedInAlso", 11, false, kSuccess},
        StartRecordsCase{"StateUnusable", 1, false, kAccountStateUnusable},
        StartRecordsCase{"TermsPending", 0, true, kTermsNotAccepted}),
    [](const ::testing::TestParamInfo<StartRecordsCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace skyquill
