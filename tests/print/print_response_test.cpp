// SPDX-License-Identifier: Apache-2.0
// Reading the print service's answers into result codes and identifiers.
#include "print/print_response.h"

#include <gtest/gtest.h>

#include <string>

#include "skyquill/skyquill.h"

namespace SkyquillSdk {
namespace {

// Feeds canned response bodies to the three readers of print service answers and checks the result
// code together with the identifier taken out. Each reader has its own parameterized suite, and
// all of them share this case type and the naming helper. The identifier starts as "keep", so a
// reader that writes to it on a failure is caught. The readers differ in where they look for the
// id and in the code they give for a body that is not JSON.
struct ResponseCase {
  const char* name;
  std::string body;
  int32_t code;
  std::string id;  // expected out text; "keep" when it must stay untouched
};

// Makes a failure report show the case's name instead of the struct's raw bytes.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

// Names have to be unique within one suite only, which is why "EmptyBody" can appear in all three
// tables. GoogleTest accepts letters, digits and underscores here.
std::string CaseName(const ::testing::TestParamInfo<ResponseCase>& info) {
  return info.param.name;
}

// A fixture class per reader is needed because a TEST_P runs for all tables instantiated on its
// fixture. With a shared class, each body would go to all three readers.
class FolderResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(FolderResponseTest, GivesCodeAndFolderId) {
  std::string id = "keep";
  EXPECT_EQ(ReadFolderResponse(GetParam().body, id), GetParam().code);
  EXPECT_EQ(id, GetParam().id);
}

// The id comes from the first element, so F1 wins over F2. A "filesList" of another type counts as
// a missing member, even when it is an object with an id of its own. A body that does not parse is
// reported as a transport failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderResponseTest,
    ::testing::Values(
        ResponseCase{"FirstElementsId",
                     R"({"filesList":[{"id":"F1"},{"id":"F2"}],"x":1})", 0,
                     "F1"},
        ResponseCase{"EmptyObject", "{}", skyquill::kResponseMemberMissing,
                     "keep"},
        ResponseCase{"ListIsObject", R"({"filesList":{"id":"F1"}})",
                     skyquill::kResponseMemberMissing, "keep"},
        ResponseCase{"ListIsString", R"({"filesList":"F1"})",
                     skyquill::kResponseMemberMissing, "keep"},
        ResponseCase{"ListIsNull", R"({"filesList":null})",
                     skyquill::kResponseMemberMissing, "keep"},
        ResponseCase{"EmptyBody", "", skyquill::kPrintTransportFailed, "keep"},
        ResponseCase{"NotJson", "<html>502</html>",
                     skyquill::kPrintTransportFailed, "keep"}),
    CaseName);

// An empty list is a success, yet the id is overwritten although there was none to read. The test
// leaves open what it becomes, so a success code alone does not show that a folder was found.
TEST(FolderResponse, EmptyListStillSucceeds) {
  std::string id = "keep";
  EXPECT_EQ(ReadFolderResponse(R"({"filesList":[]})", id), skyquill::kSuccess);
  EXPECT_NE(id, "keep");
}

class UploadResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(UploadResponseTest, GivesCodeAndFileId) {
  std::string id = "keep";
  EXPECT_EQ(ReadUploadResponse(GetParam().body, id), GetParam().code);
  EXPECT_EQ(id, GetParam().id);
}

// The id must be a member of the top-level object; one inside a nested object or an array element
// is not searched for. The truncated body ends within a string and is treated like an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadResponseTest,
    ::testing::Values(
        ResponseCase{"TopLevelId", R"({"id":"file-9","name":"test.prn"})", 0,
                     "file-9"},
        ResponseCase{"NoId", R"({"name":"test.prn"})",
                     skyquill::kResponseMemberMissing, "keep"},
        ResponseCase{"NestedIdOnly", R"({"file":{"id":"x"}})",
                     skyquill::kResponseMemberMissing, "keep"},
        ResponseCase{"Array", R"([{"id":"x"}])",
                     skyquill::kResponseMemberMissing, "keep"},
        ResponseCase{"EmptyBody", "", skyquill::kPrintTransportFailed, "keep"},
        ResponseCase{"Truncated", R"({"id":"fi)",
                     skyquill::kPrintTransportFailed, "keep"}),
    CaseName);

class ExecuteResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ExecuteResponseTest, GivesCodeAndTaskId) {
  std::string id = "keep";
  std::string error;
  EXPECT_EQ(ReadExecuteResponse(GetParam().body, id, error), GetParam().code);
  EXPECT_EQ(id, GetParam().id);
  // The error text goes with kJsonReadError alone. For NumericId both sides are false, so a text
  // is required; for NotJson both are true, so the text must stay empty.
  EXPECT_EQ(error.empty(), GetParam().code != skyquill::kJsonReadError);
}

// The id is read from inside "task", so a top-level id, which the upload reader accepts, is a
// missing member here. An id that is present but not a string, such as 17 or null, gives
// kJsonReadError and is not converted. Text that is not JSON has a code of its own here instead of
// the transport failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecuteResponseTest,
    ::testing::Values(ResponseCase{"TaskId",
                                   R"({"task":{"id":"T-1","state":"queued"}})",
                                   0, "T-1"},
                      ResponseCase{"TaskNull", R"({"task":null})",
                                   skyquill::kResponseMemberMissing, "keep"},
                      ResponseCase{"TaskString", R"({"task":"T-1"})",
                                   skyquill::kResponseMemberMissing, "keep"},
                      ResponseCase{"TaskWithoutId", R"({"task":{"name":"x"}})",
                                   skyquill::kResponseMemberMissing, "keep"},
                      ResponseCase{"NoTask", R"({"id":"T-1"})",
                                   skyquill::kResponseMemberMissing, "keep"},
                      ResponseCase{"Array", R"([{"task":{"id":"T-1"}}])",
                                   skyquill::kResponseMemberMissing, "keep"},
                      ResponseCase{"NumericId", R"({"task":{"id":17}})",
                                   skyquill::kJsonReadError, "keep"},
                      ResponseCase{"NullId", R"({"task":{"id":null}})",
                                   skyquill::kJsonReadError, "keep"},
                      ResponseCase{"NotJson", "Service Unavailable",
                                   skyquill::kExecuteResponseNotJson, "keep"},
                      ResponseCase{"EmptyBody", "",
                                   skyquill::kExecuteResponseNotJson, "keep"}),
    CaseName);

}  // namespace
}  // namespace SkyquillSdk
