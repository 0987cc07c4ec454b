// SPDX-License-Identifier: Apache-2.0
// The test log reader: a line that is not a record fails the test reading
// it, so no count over a log can miss a malformed record.
#include "log_reader.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skyquill::test {
namespace {

const char kGood[] = "2026-01-02 03:04:05.678 3 42 Enter x.(Tag)\n";

// The failures ParseLog reports, and the records it still returns.
size_t FailuresOf(const std::string& content, std::vector<LogEntry>& records) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::
            INTERCEPT_ONLY_CURRENT_THREAD,
        &failures);
    records = ParseLog(content);
  }
  return static_cast<size_t>(failures.size());
}

TEST(LogReader, ReadsRecordsWithTheirFields) {
  std::vector<LogEntry> entries;
  ASSERT_EQ(FailuresOf(std::string(kGood) +
                           "2026-01-02 03:04:05.679 4 7 a\\\\b\\nc\\r(T)\n",
                       entries),
            0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].time, "2026-01-02 03:04:05.678");
  EXPECT_EQ(entries[0].level, 3);
  EXPECT_EQ(entries[0].thread, 42);
  EXPECT_EQ(entries[0].text, "Enter x.(Tag)");
  EXPECT_EQ(entries[1].level, 4);
  EXPECT_EQ(entries[1].text, "a\\b\nc\r(T)");
}

TEST(LogReader, FailsOnEveryLineThatIsNoRecord) {
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"Empty", "\n"},
      {"NoTime", "hello world\n"},
      {"TimeWithoutMilliseconds", "2026-01-02 03:04:05 3 42 x(T)\n"},
      {"LevelNotANumber", "2026-01-02 03:04:05.678 x 42 x(T)\n"},
      {"LevelOutsideThreeAndFour", "2026-01-02 03:04:05.678 5 42 x(T)\n"},
      {"NoThread", "2026-01-02 03:04:05.678 3 x(T)\n"},
      {"UnknownEscape", "2026-01-02 03:04:05.678 3 42 a\\tb(T)\n"},
      {"EscapeAtTheEnd", "2026-01-02 03:04:05.678 3 42 x(T)\\\n"},
      {"LastLineWithoutItsEnd", "2026-01-02 03:04:05.678 3 42 x(T)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = c.line;
    const bool ended = line.back() == '\n';
    // Between two good records, so neither hides the bad one.
    std::vector<LogEntry> records;
    EXPECT_EQ(FailuresOf(kGood + line + (ended ? kGood : ""), records), 1u);
    EXPECT_EQ(records.size(), ended ? 2u : 1u);
  }
}

}  // namespace
}  // namespace skyquill::test
