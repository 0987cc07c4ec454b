// SPDX-License-Identifier: Apache-2.0
// The print cloud's request readers on their own: the record each reads from
// a good request, and the status and pointed message of each refusal.
#include "print_requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud_fixture.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

using cloud::RecordedRequest;

constexpr char kBoundary[] = "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";

std::string Message(const cloud::HttpResponse& refusal) {
  nlohmann::json body = nlohmann::json::parse(refusal.body, nullptr, false);
  return body.is_object() ? body["error"].value("message", "") : refusal.body;
}

RecordedRequest Folder(const std::string& body =
                           "{\"favorite\":\"false\",\"fileName\":\"share\","
                           "\"description\":\"for prints\",\"mimeType\":"
                           "\"application/vnd.orvanta-apps.folder\"}") {
  return RequestOf("/print/v1/files", {"Content-Type: application/json"}, body);
}

RecordedRequest Upload(const std::string& body,
                       const std::string& query = "uploadType=multipart") {
  return RequestOf("/upload/print/v1/files?" + query,
                   {"Content-Type: multipart/related;boundary=" +
                        std::string(kBoundary),
                    "Accept: application/json"},
                   body);
}

nlohmann::json ExecuteBody(const std::string& jobText = JobTextFor("{j-1}", 3,
                                                                   -2)) {
  return {{"convertInfo",
           {{"colorMode", "gray"},
            {"exportType", "prn"},
            {"fitToHeight", 0},
            {"fitToWidth", 0},
            {"imageDpi", 600},
            {"isHorizontal", true},
            {"paperSize", 9},
            {"quality", 100},
            {"range", "1-10"},
            {"scale", 100},
            {"sheetCount", 1},
            {"sheetIndex", 0},
            {"showComments", false}}},
          {"filesList", {{{"id", "fil-1"}}}},
          {"printInfo",
           {{"data", jobText},
            {"prodId", "SQ-P100"},
            {"sid", "printParameter"},
            {"sn", "SN100001"}}}};
}

RecordedRequest Execute(const std::string& body = ExecuteBody().dump(),
                        const std::string& deviceHeader =
                            "x-ov-print-device-id: SN100001") {
  std::vector<std::string> headers = {"Authorization: Bearer t"};
  if (!deviceHeader.empty()) headers.push_back(deviceHeader);
  return RequestOf("/print/v1/print/execute", headers, body);
}

TEST(PrintRequestsTest, FolderRequestReadsNameAndDescription) {
  cloud::FolderFields fields;
  cloud::HttpResponse refusal;
  ASSERT_TRUE(cloud::ReadFolderRequest(Folder(), &fields, &refusal))
      << refusal.body;
  EXPECT_EQ(fields.fileName, "share");
  EXPECT_EQ(fields.description, "for prints");
}

TEST(PrintRequestsTest, UploadRequestPointsAtTheFilePartInTheSameBody) {
  const std::string delimiter = std::string("\n--") + kBoundary;
  // The file part runs to the closing delimiter, whatever it holds.
  const std::string files[] = {
      "",
      "x",
      std::string("\0zero", 5) + delimiter + "\nmore\n",
      "ends like the body" + delimiter + "--",
      "\n\n",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(testing::PrintToString(file));
    RecordedRequest request = Upload(UploadBody("fld-7", file));
    cloud::UploadFields fields;
    cloud::HttpResponse refusal;
    ASSERT_TRUE(cloud::ReadUploadRequest(request, &fields, &refusal))
        << refusal.body;
    EXPECT_EQ(fields.parentFolder, "fld-7");
    EXPECT_EQ(fields.fileName, "test.prn");
    // No copy: the stored file is a range of the body as it arrived.
    EXPECT_EQ(fields.body, request.body);
    std::string bytes;
    ASSERT_TRUE(
        fields.body->Read(fields.fileOffset, fields.fileLength, &bytes));
    EXPECT_EQ(bytes, file);
  }
}

TEST(PrintRequestsTest, SpooledUploadIsReadFromItsEndsAndFailsWhenGone) {
  TempDir dir;
  const std::string file(200000, 'x');
  const std::string body = UploadBody("fld-1", file);
  auto spool = [&] {
    cloud::RequestBodyWriter writer(dir.Path(), 1024);
    std::string error;
    EXPECT_TRUE(writer.Append(body.data(), body.size(), &error)) << error;
    return writer.Finish();
  };
  RecordedRequest request = Upload("");
  request.body = spool();
  ASSERT_TRUE(request.body->Spooled());
  cloud::UploadFields fields;
  cloud::HttpResponse refusal;
  ASSERT_TRUE(cloud::ReadUploadRequest(request, &fields, &refusal))
      << refusal.body;
  EXPECT_EQ(fields.fileLength, file.size());
  EXPECT_EQ(fields.fileOffset, body.size() - file.size() - 1 -
                                   std::string(kBoundary).size() - 4);

  // A spool file that went away is the cloud's fault, not the client's.
  request.body = spool();
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    std::filesystem::remove(entry.path());
  }
  EXPECT_FALSE(cloud::ReadUploadRequest(request, &fields, &refusal));
  EXPECT_EQ(refusal.status, 500);
  EXPECT_EQ(Message(refusal), "the spooled upload body cannot be read");
}

TEST(PrintRequestsTest, ExecuteRequestReadsDeviceFileJobAndParameters) {
  cloud::ExecuteFields fields;
  cloud::HttpResponse refusal;
  ASSERT_TRUE(cloud::ReadExecuteRequest(Execute(), &fields, &refusal))
      << refusal.body;
  EXPECT_EQ(fields.sn, "SN100001");
  EXPECT_EQ(fields.prodId, "SQ-P100");
  EXPECT_EQ(fields.fileId, "fil-1");
  EXPECT_EQ(fields.job.jobId, "{j-1}");
  EXPECT_EQ(fields.job.jobReq, 3);
  EXPECT_EQ(fields.job.jobStatus, -2);
  EXPECT_EQ(fields.convertInfo, ExecuteBody()["convertInfo"]);
  EXPECT_EQ(fields.printInfo, ExecuteBody()["printInfo"]);
}

struct Refused {
  const char* name;
  std::function<bool(cloud::HttpResponse*)> read;
  int status;
  const char* message;
};

void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

bool ReadFolder(const RecordedRequest& request, cloud::HttpResponse* refusal) {
  cloud::FolderFields fields;
  return cloud::ReadFolderRequest(request, &fields, refusal);
}
bool ReadUpload(const RecordedRequest& request, cloud::HttpResponse* refusal) {
  cloud::UploadFields fields;
  return cloud::ReadUploadRequest(request, &fields, refusal);
}
bool ReadExecute(const RecordedRequest& request,
                 cloud::HttpResponse* refusal) {
  cloud::ExecuteFields fields;
  return cloud::ReadExecuteRequest(request, &fields, refusal);
}

nlohmann::json ExecuteWith(const nlohmann::json::json_pointer& where,
                           nlohmann::json value) {
  nlohmann::json body = ExecuteBody();
  body[where] = std::move(value);
  return body;
}

const Refused kRefused[] = {
    {"FolderWithQuery",
     [](auto* r) {
       RecordedRequest q = Folder();
       q.target += "?x=1";
       return ReadFolder(q, r);
     },
     400, "the folder request takes no query"},
    {"FolderFavoriteNotAWord",
     [](auto* r) {
       return ReadFolder(Folder(Replaced(Folder().Body(), "\"false\"", "\"no\"")),
                         r);
     },
     400, "member \"favorite\" must be \"true\" or \"false\""},
    {"FolderUnexpectedMember",
     [](auto* r) {
       return ReadFolder(Folder(Replaced(Folder().Body(), "{", "{\"id\":\"x\",")),
                         r);
     },
     400, "body: unexpected member \"id\""},
    {"UploadWrongQuery",
     [](auto* r) { return ReadUpload(Upload(UploadBody("f", "x"), "a=b"), r); },
     400, "query must be \"uploadType=multipart\""},
    {"UploadNotMultipart",
     [](auto* r) {
       RecordedRequest q = Upload(UploadBody("f", "x"));
       q.headerLines[0] = "Content-Type: application/octet-stream";
       return ReadUpload(q, r);
     },
     415, "multipart/related"},
    {"UploadWithoutAccept",
     [](auto* r) {
       RecordedRequest q = Upload(UploadBody("f", "x"));
       q.headerLines.pop_back();
       return ReadUpload(q, r);
     },
     400, "header Accept must be \"application/json\""},
    {"UploadFilePartType",
     [](auto* r) {
       return ReadUpload(Upload(Replaced(UploadBody("f", "x"),
                                         "application/octet-stream",
                                         "text/plain")),
                         r);
     },
     400, "part 2 must have the one header line"},
    {"UploadDescriptionNotJson",
     [](auto* r) {
       return ReadUpload(
           Upload(Replaced(UploadBody("f", "x"), "\"parents\":null",
                           "\"parents\":nul")),
           r);
     },
     400, "byte offset 67: the description part is not JSON"},
    {"UploadParentsNotNull",
     [](auto* r) {
       return ReadUpload(
           Upload(Replaced(UploadBody("f", "x"), "\"parents\":null",
                           "\"parents\":[]")),
           r);
     },
     400, "member \"parents\" must be null, got array"},
    {"ExecuteWithQuery",
     [](auto* r) {
       RecordedRequest q = Execute();
       q.target += "?copies=2";
       return ReadExecute(q, r);
     },
     400, "execute takes no query"},
    {"ExecuteWithoutDeviceHeader",
     [](auto* r) { return ReadExecute(Execute(ExecuteBody().dump(), ""), r); },
     400, "header x-ov-print-device-id missing"},
    {"ExecuteDeviceHeaderDiffers",
     [](auto* r) {
       return ReadExecute(
           Execute(ExecuteBody().dump(), "x-ov-print-device-id: SN200002"), r);
     },
     400, "\"SN200002\" differs from printInfo.sn \"SN100001\""},
    {"ExecuteIntegerBeyond32Bits",
     [](auto* r) {
       return ReadExecute(
           Execute(ExecuteWith(nlohmann::json::json_pointer("/convertInfo/quality"),
                               2147483648LL)
                       .dump()),
           r);
     },
     400, "member \"quality\" must be a 32-bit integer, got integer"},
    {"ExecuteTwoFiles",
     [](auto* r) {
       return ReadExecute(
           Execute(ExecuteWith(nlohmann::json::json_pointer("/filesList/1"), {{"id", "b"}})
                       .dump()),
           r);
     },
     400, "filesList must hold exactly one element, has 2"},
    {"ExecuteOtherSid",
     [](auto* r) {
       return ReadExecute(
           Execute(ExecuteWith(nlohmann::json::json_pointer("/printInfo/sid"), "print").dump()),
           r);
     },
     400, "member \"sid\" must be \"printParameter\""},
    {"ExecuteBadJobText",
     [](auto* r) {
       return ReadExecute(Execute(ExecuteBody("{copies:1}").dump()), r);
     },
     400, "byte offset 1: expected \"binding_type:\""},
    {"ExecuteNotJson",
     [](auto* r) { return ReadExecute(Execute("{\"convertInfo\":"), r); }, 400,
     "body is not JSON"},
};

class PrintRequestRefusalTest : public ::testing::TestWithParam<Refused> {};

INSTANTIATE_TEST_SUITE_P(Cases, PrintRequestRefusalTest,
                         ::testing::ValuesIn(kRefused),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

TEST_P(PrintRequestRefusalTest, IsRefusedWithItsStatusAndAPointedMessage) {
  cloud::HttpResponse refusal;
  ASSERT_FALSE(GetParam().read(&refusal));
  EXPECT_EQ(refusal.status, GetParam().status);
  EXPECT_NE(Message(refusal).find(GetParam().message), std::string::npos)
      << Message(refusal);
  // Nothing in a refusal a client could take for success.
  nlohmann::json body = nlohmann::json::parse(refusal.body);
  for (const char* member : {"id", "filesList", "task"}) {
    EXPECT_FALSE(body.contains(member)) << refusal.body;
  }
}

}  // namespace
}  // namespace skyquill::test
