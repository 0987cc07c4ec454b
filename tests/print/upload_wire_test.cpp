// SPDX-License-Identifier: Apache-2.0
// The upload sent from the host's buffer, as the print cloud records it; the
// cancel URL's task segment; and the connection a second print reuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "expected_wire.h"
#include "in_process_test.h"
#include "installation.h"
#include "print/print_interface.h"
#include "test_cloud.h"
#include "transport/http_request.h"

namespace SkyquillSdk {
namespace {

using skyquill::cloud::RecordedRequest;
using skyquill::cloud::Service;

// Runs the print interface against the test cloud and inspects the requests that the cloud
// recorded. The fixture gives the interface a token and the cloud's address; a test then creates a
// folder, uploads into it or cancels a task, and reads the recorded requests back. The checks
// cover the upload's bytes and framing headers, the encoding of a task id in the URL, and how many
// connections two prints open.
class PrintWireTest : public skyquill::test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    // A failed ASSERT in the base SetUp() only returns from that function, so without this check
    // the lines below would go on with a cloud that may not have started.
    if (HasFatalFailure()) return;
    print_.SetAccessToken(cloud_.PrintToken());
    print_.SetBaseUrl(cloud_->Origin(Service::kPrint));
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. Callers that
  // need a folder must check that the id is not empty. The call is itself a request to the print
  // service and counts in the totals.
  std::string Folder() {
    std::string folderId;
    EXPECT_EQ(print_.CreatePrintFileDir(folderId), 0);
    return folderId;
  }

  std::vector<RecordedRequest> Uploads() {
    return cloud_->RequestsTo(Service::kPrint, "/print/v1/upload/files");
  }

  PrintInterface print_;
};

struct FileCase {
  const char* name;
  std::string bytes;
  // Made when the case runs, for a file too large to build for every test
  // of this program: Sized(generated) instead of `bytes`.
  size_t generated = 0;
};

// Byte i is (i * 131 + 7) modulo 256, so the text starts 7, 138, 13. As 131 is odd, 256 bytes in a
// row hold each value once, and lost or shifted bytes are likely to show.
std::string Sized(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  return bytes;
}

std::string EveryByteValue() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Takes the parameter from WithParamInterface because TestWithParam would bring in ::testing::Test
// a second time, next to the one from PrintWireTest.
class UploadWireTest : public PrintWireTest,
                       public ::testing::WithParamInterface<FileCase> {};

TEST_P(UploadWireTest, RecordedBodyIsTheLayoutWithTheHostsBytes) {
  // A generated size of 0 means that `bytes` is used, which also serves the empty file.
  const std::string file =
      GetParam().generated ? Sized(GetParam().generated) : GetParam().bytes;
  const std::string folderId = Folder();
  ASSERT_FALSE(folderId.empty());
  std::string fileId;
  ASSERT_EQ(print_.UploadFile(reinterpret_cast<const uint8_t*>(file.data()),
                              file.size(), folderId, fileId),
            0);
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  // The folder id goes in unescaped, which is right as long as the test cloud hands out ids that
  // JSON leaves alone.
  const std::string expected =
      skyquill::test::ExpectedUploadBody(folderId, file);
  EXPECT_EQ(expected.size(), 535 + folderId.size() + file.size());
  EXPECT_EQ(uploads[0].Header("Content-Length"),
            std::to_string(expected.size()));
  // With its length announced up front, the body must not also be sent in chunks.
  EXPECT_FALSE(uploads[0].HasHeader("Transfer-Encoding"));
  // Asked for above 1 MiB by libcurl, it would cost a round trip.
  EXPECT_FALSE(uploads[0].HasHeader("Expect"));
  // Not EXPECT_EQ: a mismatch of a megabyte is no message to read.
  EXPECT_TRUE(uploads[0].Body() == expected);
}

// The sizes lie just below, at and just above 16 KiB, and at and above 1 MiB, where an error in
// splitting the body into pieces would show.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UploadWireTest,
    ::testing::Values(FileCase{"Empty", ""}, FileCase{"OneByte", "\x01"},
                      FileCase{"Below16KiB", Sized(16383)},
                      FileCase{"At16KiB", Sized(16384)},
                      FileCase{"Above16KiB", Sized(16385)},
                      FileCase{"OneMiB", Sized(1 << 20)},
                      FileCase{"OneMiBAndOne", {}, (1 << 20) + 1},
                      FileCase{"SixtyFourMiB", {}, 64 << 20},
                      FileCase{"EveryByteValue", EveryByteValue()}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
      return std::string(info.param.name);
    });

// The folder "dir" was never created, which does not matter because the call must fail before it
// sends an upload.
TEST_F(PrintWireTest, NullDataWithALengthSendsNothing) {
  std::string fileId = "keep";
  EXPECT_EQ(print_.UploadFile(nullptr, 10, "dir", fileId), 1022);
  EXPECT_EQ(fileId, "keep");
  EXPECT_TRUE(Uploads().empty());
}

// Letters, digits and - . _ ~ stay as they are and other characters become %XX, so
// "../files/execute" remains one segment and cannot reach another path. A percent sign turns into
// %25. An empty id is still sent, to the bare tasks path.
TEST_F(PrintWireTest, CancelSendsTheTaskIdAsOnePathSegment) {
  const struct {
    const char* taskId;
    const char* target;
  } cases[] = {
      {"tsk-AbC_9.~z", "/print/v1/tasks/tsk-AbC_9.~z"},
      {"../files/execute", "/print/v1/tasks/..%2Ffiles%2Fexecute"},
      {"a?b=c", "/print/v1/tasks/a%3Fb%3Dc"},
      {"a#b", "/print/v1/tasks/a%23b"},
      {"a b%", "/print/v1/tasks/a%20b%25"},
      {"", "/print/v1/tasks/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taskId);
    // Clears the previous case's request, so that the count of one below belongs to this case.
    cloud_->ClearRequests();
    EXPECT_EQ(print_.CancelPrint(c.taskId), 0);
    const auto requests = cloud_->Requests(Service::kPrint);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, c.target);
  }
}

TEST_F(PrintWireTest, SecondPrintReusesTheFirstPrintsConnection) {
  const std::string file = Sized(100000);
  // The counter may already be above zero, so the test compares the difference.
  const uint64_t start = skyquill::transport::ConnectionsOpened();
  for (int print = 0; print < 2; ++print) {
    std::string fileId;
    ASSERT_EQ(print_.UploadFile(reinterpret_cast<const uint8_t*>(file.data()),
                                file.size(), Folder(), fileId),
              0);
    EXPECT_EQ(print_.CancelPrint("t"), 0);
  }
  // Each round sends three requests: the folder made by Folder(), the upload and the cancel.
  EXPECT_EQ(cloud_->Requests(Service::kPrint).size(), 6u);
  EXPECT_EQ(skyquill::transport::ConnectionsOpened() - start, 1u);
}

}  // namespace
}  // namespace SkyquillSdk
