// SPDX-License-Identifier: Apache-2.0
// skyquill-print's pieces on their own: reading the file to print, the
// explanations of result codes, and reading the library's log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "failure_report.h"
#include "print_file.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"
#include "upload_progress.h"

namespace skyquill::print_cli {
namespace {

// Tests the parts of the print command that need neither printer nor network. ReadPrintFile fills
// a vector and returns an empty text, or returns one line that says why not. LogWindow remembers
// where the log stood before a library call, and ReportFailure joins a code's meaning and hint
// with the error records written after that mark. The record readers work on plain lines and
// choose them by the function name in brackets at the end. UploadProgress gets its stream and live
// switch as arguments, so its silence can be checked.
TEST(ReadPrintFile, ReadsEveryByteOfARegularFile) {
  test::TempDir dir;
  // An empty file, one with NUL, CR, LF and 0xff, and one of 300000 bytes. The length 4 is needed
  // because the literal begins with a NUL, where a plain C string would end.
  for (const std::string& content :
       {std::string(), std::string("\0\r\n\xff", 4), std::string(300000, 'q')}) {
    ASSERT_TRUE(test::WriteFileBytes(dir / "f.prn", content));
    // Starts with leftovers, so a read that appended instead of replacing would fail.
    std::vector<uint8_t> bytes{1, 2, 3};
    EXPECT_EQ(ReadPrintFile(dir / "f.prn", bytes), "");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  }
}

TEST(ReadPrintFile, RefusesWhatIsNoPrintFileWithOneLine) {
  test::TempDir dir;
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a reader
  // that did not look at the file type first could hang.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.Path(), dir.Path() + " is a folder; name a print file"},
      {"/dev/null", "/dev/null is not a regular file (a device, pipe or "
                    "socket); name a print file"},
      {dir / "pipe", dir / "pipe" + " is not a regular file (a device, pipe "
                                    "or socket); name a print file"},
      {dir / "absent", "cannot read " + dir / "absent" + ": no such file"},
      {"", "cannot read : no such file"},
  };
  for (const auto& [path, said] : cases) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadPrintFile(path, bytes), said);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(ResultCodeTexts, EveryCodeHasAMeaningAndSomethingToTry) {
  for (const ResultCodeText& text : kResultCodeTexts) {
    // Compares addresses, not contents: if two entries shared a code, the lookup would give the
    // same one for both and this would fail.
    EXPECT_EQ(FindResultCodeText(text.code), &text) << text.name;
    const std::string meaning = text.meaning;
    EXPECT_FALSE(meaning.empty()) << text.name;
    EXPECT_EQ(meaning.back(), '.') << text.name;
    EXPECT_FALSE(WhatToTry(text.code).empty()) << text.name;
  }
  // A code outside the table gives a null entry and an empty hint, so callers must check the
  // pointer before using it.
  EXPECT_EQ(FindResultCodeText(1012), nullptr);
  EXPECT_EQ(WhatToTry(1012), "");
}

TEST(FailureReport, NamesFunctionCodeMeaningHintAndTheCallsErrorRecords) {
  test::TempDir dir;
  const std::string path = dir / "skyquill.log";
  ASSERT_TRUE(test::WriteFileBytes(
      path, "2026-01-02 03:04:05.006 4 77 before the mark(Old)\n"));
  LogWindow log(path);
  // The mark is set after the old record. The file is then written again with that record still
  // first, as if the library had appended to it.
  log.Mark();
  ASSERT_TRUE(test::WriteFileBytes(
      path,
      "2026-01-02 03:04:05.006 4 77 before the mark(Old)\n"
      "2026-01-02 03:04:06.000 3 77 Enter StartSkyquill.(StartSkyquill)\n"
      "2026-01-02 03:04:06.100 4 77 no device(StartSkyquill)\r\n"
      "not a record 4\n"));
  std::ostringstream err;
  // One line of the four is reported. The first lies before the mark, the second has level 3, and
  // the last has no time stamp. The carriage return of the third is dropped.
  ReportFailure(err, "StartSkyquill", kPrinterNotFound, log);
  EXPECT_EQ(err.str(),
            std::string("skyquill-print: StartSkyquill returned 1010 "
                        "(kPrinterNotFound)\n  What it means: ") +
                FindResultCodeText(kPrinterNotFound)->meaning +
                "\n  What to try: " + WhatToTry(kPrinterNotFound) +
                "\n  The library's log: " + path +
                "\n  The errors the call wrote there:\n"
                "    2026-01-02 03:04:06.100 4 77 no device(StartSkyquill)\n");

  std::ostringstream unknown;
  // Marking again moves the start past the earlier error, so the second report finds no record.
  // Its code is not in the table, so no name in brackets and no hint follow.
  log.Mark();
  ReportFailure(unknown, "CancelSkyquill", 1234, log);
  EXPECT_NE(unknown.str().find("returned 1234\n  What it means: This code is "
                               "not one the library produces.\n  The "
                               "library's log: "),
            std::string::npos)
      << unknown.str();
  EXPECT_NE(unknown.str().find("The call wrote no error record there."),
            std::string::npos);
}

// A log that does not exist can be marked and read like an empty one.
TEST(FailureReport, AMissingLogIsNamedAndHasNoRecords) {
  LogWindow log("/nonexistent/skyquill.log");
  log.Mark();
  EXPECT_TRUE(log.RecordsSinceMark().empty());
}

TEST(LogRecords, LevelOfARecordLine) {
  // The level is the number after a time with milliseconds. Without them the line is no record and
  // gives 0, and a 4 at the end of the text does not count.
  const std::vector<std::pair<std::string, int>> cases = {
      {"2026-01-02 03:04:05.006 4 77 text", 4},
      {"2026-01-02 03:04:05.006 3 77 text 4", 3},
      {"2026-01-02 03:04:05 4 77 text", 0},
      {"text", 0},
      {"", 0},
  };
  for (const auto& [line, level] : cases) EXPECT_EQ(RecordLevel(line), level) << line;
}

TEST(LogRecords, CancelAnswerStatusFromTheCancelsResponseRecord) {
  const std::string tag = "(SkyquillSdk::PrintInterface::CancelPrint)";
  // The log writes line ends as the characters \r\n, so a whole HTTP header fits in one record
  // line.
  const std::string record = "2026-01-02 03:04:05.006 3 77 responseHeader=";
  // The status comes from the header alone: an "HTTP/1.1 500" in the body leaves the 200 before it
  // standing. A status cut short, such as 40, gives nothing.
  const std::vector<std::pair<std::vector<std::string>, std::optional<int>>>
      cases = {
          {{record + "HTTP/1.1 409 Conflict\\r\\n,responseBody={}" + tag}, 409},
          {{record + "HTTP/2 200 \\r\\n,responseBody=" + tag}, 200},
          // The last answer counts; another request's record does not.
          {{record + "HTTP/1.1 409 x" + tag, record + "HTTP/1.1 200 x" + tag},
           200},
          {{record + "HTTP/1.1 409 x(SkyquillSdk::PrintInterface::UploadFile)"},
           std::nullopt},
          {{record + "HTTP/1.1 40" + tag}, std::nullopt},
          // An interim answer comes first; the final one counts.
          {{record + "HTTP/1.1 100 Continue\\r\\n\\r\\nHTTP/1.1 409 Conflict"
                     "\\r\\nContent-Length: 2\\r\\n,responseBody={}" + tag},
           409},
          {{record + "HTTP/1.1 100 Continue\\r\\n\\r\\nHTTP/1.1 200 OK\\r\\n"
                     ",responseBody=HTTP/1.1 500 x" + tag},
           200},
          {{}, std::nullopt},
      };
  for (const auto& [records, status] : cases) {
    EXPECT_EQ(CancelAnswerStatus(records), status)
        << ::testing::PrintToString(records);
  }
}

TEST(LogRecords, LastPrintCloudAnswerAsTheCloudSentIt) {
  const std::string record = "2026-01-02 03:04:05.006 3 77 responseHeader=H\\r\\n";
  // A doubled backslash in the log becomes one again, while the written \r\n stays as it is.
  // Answers to UploadFile and ExecutePrintPrnFile both count, and the last of them wins; records
  // of other functions are passed over.
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>>
      cases = {
          {{record + ",responseBody={\"m\":\"a \\\\\"b\\\\\"\"}"
                     "(SkyquillSdk::PrintInterface::UploadFile)"},
           "{\"m\":\"a \\\"b\\\"\"}"},
          {{record + ",responseBody=one(SkyquillSdk::PrintInterface::UploadFile)",
            record + ",responseBody=two\\r\\n(SkyquillSdk::PrintInterface::"
                     "ExecutePrintPrnFile)",
            "2026-01-02 03:04:05.006 3 77 taskId=1(Other)"},
           "two\\r\\n"},
          {{record + ",responseBody=x(SkyquillSdk::Other)"}, std::nullopt},
          {{}, std::nullopt},
      };
  for (const auto& [records, answer] : cases) {
    EXPECT_EQ(LastPrintCloudAnswer(records), answer)
        << ::testing::PrintToString(records);
  }
}

TEST(UploadProgress, SizesAndThroughputReadAsAPersonWouldSayThem) {
  // Units go in steps of 1000. 4294967306 is 2^32 + 10, so a size cut to 32 bits would read as 10
  // bytes. The unit is chosen before rounding, which is why 999999999999999 gives 1000.0 TB.
  const std::vector<std::pair<uint64_t, std::string>> sizes = {
      {0, "0 bytes"},          {999, "999 bytes"},     {1000, "1.0 kB"},
      {5000, "5.0 kB"},        {123456789, "123.5 MB"}, {4294967306, "4.3 GB"},
      {999999999999999, "1000.0 TB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatSize(bytes), text);
  using Seconds = std::chrono::duration<double>;
  // 12.3 MB over 4.1 s is 3.0 MB/s. Below a tenth of a second the time would round to 0.0, so no
  // rate is given.
  EXPECT_EQ(FormatThroughput(12300000, Seconds(4.1)),
            "sent 12.3 MB in 4.1 s (3.0 MB/s)");
  EXPECT_EQ(FormatThroughput(500, Seconds(0.01)), "sent 500 bytes in under 0.1 s");
}

// With the live switch off not even the prefix appears, but Finish still returns the time that
// passed.
TEST(UploadProgress, WritesNothingWhenNotLive) {
  std::ostringstream out;
  UploadProgress progress(5000, false, out, "[3/5] ... ");
  EXPECT_GE(progress.Finish().count(), 0.0);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace skyquill::print_cli
