// SPDX-License-Identifier: Apache-2.0
// The print service request bodies, compared byte for byte.
#include "print/print_request_body.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "expected_wire.h"
#include "skyquill/skyquill.h"

namespace SkyquillSdk {
namespace {

using skyquill::test::ExpectedUploadBody;
using skyquill::test::kExpectedUploadTail;

// Pins down the exact bytes of the print service's request bodies: the upload with its embedded
// file, the folder request, and the execute request with its job text. The tests call a builder
// with fixed inputs and compare the result with text from expected_wire.h or spelled out here, so
// a changed space, key order or offset fails. Text from the caller must come out JSON-escaped, and
// the execute builder must refuse text that is not UTF-8. The builders are plain functions and the
// tests share no state, so they can run in any order.
struct UploadCase {
  const char* name;
  std::string folderId;
  // The folder id as it must stand between the JSON quotes, spelled out by hand so that a wrong
  // escape in the builder shows up.
  std::string escapedId;
  std::string file;
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failed case would be reported
// as a dump of the struct's bytes.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class UploadBodyTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadBodyTest, MatchesTheWireLayoutByteForByte) {
  const UploadCase& c = GetParam();
  const std::string body =
      BuildUploadBody(reinterpret_cast<const uint8_t*>(c.file.data()),
                      c.file.size(), c.folderId);
  EXPECT_EQ(body, ExpectedUploadBody(c.escapedId, c.file));
  // 535 is the fixed text around the two variable parts, and the id counts in its escaped form.
  // For a"b\c the escaped id has 7 bytes and the file 1, so the body has 543.
  EXPECT_EQ(body.size(), 535 + c.escapedId.size() + c.file.size());
  // Line breaks are single line feeds; the file's own bytes may hold CRs.
  EXPECT_EQ(body.substr(0, 498 + c.escapedId.size()).find('\r'),
            std::string::npos);
}

// Literals that hold a NUL or end in a control byte are given an explicit length, because the
// constructor from a plain literal stops at the first NUL. In the case with "parents", the quotes
// of the id must each gain a backslash, or the id would close its string and add a member of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadBodyTest,
    ::testing::Values(
        UploadCase{"OrdinaryIdAndBinaryFile", "1Fz_x-9KqA", "1Fz_x-9KqA",
                   std::string("%!PS\0\x01\xff\r\n\nend", 13)},
        UploadCase{"EmptyFile", "folder42", "folder42", ""},
        UploadCase{"EmptyIdAndFile", "", "", ""},
        UploadCase{"QuoteAndBackslashEscaped", "a\"b\\c", "a\\\"b\\\\c", "x"},
        UploadCase{"InjectionAttemptStaysInsideTheString",
                   "\",\"parents\":[\"evil", "\\\",\\\"parents\\\":[\\\"evil",
                   "data"},
        UploadCase{"ControlBytesEscaped", std::string("t\n\x01", 3),
                   "t\\n\\u0001", "data"}),
    [](const ::testing::TestParamInfo<UploadCase>& info) {
      return std::string(info.param.name);
    });

// With the six-byte id, the id starts at 384, the boundary line at 429, the file at 504 and the
// tail at 1504. The id needs no escaping here, so its plain length can be used for the offsets.
TEST(UploadBody, OffsetsOfTheFilePartFollowTheFolderIdLength) {
  const std::string id = "abcdef";
  const std::string file(1000, '\0');
  const std::string body = BuildUploadBody(
      reinterpret_cast<const uint8_t*>(file.data()), file.size(), id);
  EXPECT_EQ(body.substr(368, 16), "\"parentFolder\":\"");
  EXPECT_EQ(body.substr(384, id.size()), id);
  EXPECT_EQ(body.substr(423 + id.size(), 35),
            "--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO\n");
  EXPECT_EQ(body.substr(498 + id.size(), file.size()), file);
  EXPECT_EQ(body.substr(498 + id.size() + file.size()), kExpectedUploadTail);
}

TEST(UploadBody, IsBuiltInOneAllocationOfTheExactSize) {
  // The body comes to 535 + 3 + 1048576 = 1049114 bytes. The check relies on a standard library
  // that grants exactly the capacity asked for; one that rounds up would fail it.
  const std::string file(1 << 20, 'p');
  const std::string body = BuildUploadBody(
      reinterpret_cast<const uint8_t*>(file.data()), file.size(), "dir");
  // A body that grew by appending would have spare capacity left over.
  EXPECT_EQ(body.capacity(), body.size());
}

// The description has the same layout as the real body, with the id still escaped, but a note of
// the length stands where the file's bytes would be.
TEST(UploadBody, LogDescriptionHoldsTheLengthAndNotTheDocument) {
  const std::string text = DescribeUploadBody(123456, "dir\"1");
  const std::string expected =
      ExpectedUploadBody("dir\\\"1", "<123456 bytes of print data>");
  EXPECT_EQ(text, expected);
}

TEST(JsonEscape, AgreesWithTheJsonLibraryOnValidText) {
  const std::vector<std::string> texts = {"",
                                          "plain-ID_09",
                                          "quote\"back\\slash/",
                                          "\b\f\n\r\t",
                                          std::string("\x00\x01\x1f\x7f", 4),
                                          "caf\xc3\xa9 \xe2\x82\xac"};
  for (const std::string& text : texts) {
    // JsonEscape() returns the text without surrounding quotes, while dump() includes them.
    EXPECT_EQ("\"" + JsonEscape(text) + "\"", nlohmann::json(text).dump())
        << "for text of " << text.size() << " bytes";
  }
}

// Kept apart from the comparison above because dump() throws on invalid UTF-8 by default.
// JsonEscape() passes such bytes through, so refusing them is up to its callers, as
// BuildExecuteBody() does.
TEST(JsonEscape, LeavesInvalidUtf8BytesAsTheyAre) {
  EXPECT_EQ(JsonEscape("a\xff\xc3"), "a\xff\xc3");
}

// These keys are not in alphabetical order, so building the body with the default nlohmann::json,
// which sorts its keys, would break this test. The value of "favorite" is the string "true", not a
// boolean.
TEST(FolderBody, KeepsTheOrderOfAddition) {
  EXPECT_EQ(BuildFolderBody(),
            R"({"favorite":"true","fileName":"myPrintShareDir",)"
            R"("description":"folder",)"
            R"("mimeType":"application/vnd.orvanta-apps.folder"})");
}

// ExpectedExecuteBody() takes no conversion settings, so its text has to agree with the values set
// here; change both together.
ConvertInfo UploadFlowConvertInfo() {
  ConvertInfo info;
  info.colorMode = "gray";
  info.exportType = "prn";
  info.fitToHeight = 0;
  info.fitToWidth = 0;
  info.imageDpi = 600;
  info.isHorizontal = false;
  info.paperSize = 0;
  info.quality = 100;
  info.range = "1-10";
  info.scale = 100;
  info.sheetCount = 1;
  info.sheetIndex = 0;
  info.showComments = false;
  return info;
}

TEST(ExecuteBody, IsCompactWithAscendingKeys) {
  PrintInfo printInfo;
  printInfo.data = BuildJobText("{0F3A-77}", 3, 0);
  printInfo.prodId = "P-100";
  printInfo.sid = "printParameter";
  printInfo.sn = "SN\\42";
  std::string body = "untouched";
  std::string error;
  ASSERT_EQ(BuildExecuteBody(UploadFlowConvertInfo(), printInfo, "file-7", body,
                             error),
            skyquill::kSuccess);
  // The serial number needs escaping, so the expected text is adjusted.
  std::string expected = skyquill::test::ExpectedExecuteBody(
      "file-7", "{0F3A-77}", 3, 0, "P-100", "SN@");
  // The serial number is SN\42, which JSON writes as SN\\42. The marker SN@ must occur in the
  // expected text, since replace() throws when find() gives npos.
  expected.replace(expected.find("SN@"), 3, "SN\\\\42");
  EXPECT_EQ(body, expected);
}

TEST(ExecuteBody, NegativeNumbersKeepTheirSign) {
  ConvertInfo info = UploadFlowConvertInfo();
  info.paperSize = -3;
  std::string body;
  std::string error;
  ASSERT_EQ(BuildExecuteBody(info, PrintInfo(), "f", body, error),
            skyquill::kSuccess);
  // The comma in the searched text makes sure that the number ends after the 3.
  EXPECT_NE(body.find(R"("paperSize":-3,)"), std::string::npos);
}

// The keys are unquoted, so the job text is not JSON itself. The smallest 32-bit value is written
// as -2147483647 - 1 because 2147483648 does not fit an int before the minus sign is applied.
TEST(JobText, CarriesNegativeValuesInDecimal) {
  EXPECT_EQ(BuildJobText("{AB}", -1, -2147483647 - 1),
            "{binding_type:0,copies:1,duplex_type:0,paperSize:0,paperType:0,"
            "scaling:0,jobId:\"{AB}\",jobReq:-1,jobStatus:-2147483648}");
  EXPECT_EQ(BuildJobText("", 0, 2147483647),
            "{binding_type:0,copies:1,duplex_type:0,paperSize:0,paperType:0,"
            "scaling:0,jobId:\"\",jobReq:0,jobStatus:2147483647}");
}

TEST(ExecuteBody, RefusesTextThatIsNotUtf8WithoutThrowing) {
  struct Case {
    const char* field;
    PrintInfo printInfo;
    std::string fileId;
  };
  // Each case spoils one field with a different kind of bad UTF-8: a byte that never occurs, a
  // lead byte with nothing after it, or a continuation byte without a lead.
  PrintInfo badData;
  badData.data = BuildJobText("job\xff", 0, 0);
  PrintInfo badProduct;
  badProduct.prodId = "\xc3";
  PrintInfo badSerial;
  badSerial.sn = "\x80sn";
  const std::vector<Case> cases = {{"data", badData, "f"},
                                   {"prodId", badProduct, "f"},
                                   {"sn", badSerial, "f"},
                                   {"fileId", PrintInfo(), "f\xfe"}};
  for (const Case& c : cases) {
    std::string body = "untouched";
    std::string error;
    EXPECT_EQ(BuildExecuteBody(UploadFlowConvertInfo(), c.printInfo, c.fileId,
                               body, error),
              skyquill::kJsonReadError)
        << c.field;
    // A refused call must leave the caller's body as it was and explain itself in error.
    EXPECT_EQ(body, "untouched") << c.field;
    EXPECT_FALSE(error.empty()) << c.field;
  }
}

}  // namespace
}  // namespace SkyquillSdk
