// SPDX-License-Identifier: Apache-2.0
// GuardExport, the one guard of all six exports: whatever the body throws
// stays inside, leaves one level-4 record under the export's tag and gives
// the export's fallback; a body that returns goes through untouched.
#include "api/export_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "in_process_test.h"
#include "log_reader.h"

namespace skyquill {
namespace {

// Runs throwing and returning bodies through GuardExport and checks both what comes back and the
// level-4 records in the installation's log. ThrowCases supplies an exception derived from
// std::exception and a thrown int, each with its record text. The first test collects the expected
// records in the order of its calls and compares them once at the end, so a missing, extra or
// reordered record fails.
struct ThrowCase {
  const char* name;
  std::function<void()> raise;
  const char* record;  // without the tag
};

const std::vector<ThrowCase>& ThrowCases() {
  static const std::vector<ThrowCase> cases = {
      {"StandardException", [] { throw std::runtime_error("disk on fire"); },
       "unexpected error: disk on fire"},
      {"AnythingElse", [] { throw 42; }, "unexpected error"},
  };
  return cases;
}

class ExportGuardTest : public test::InProcessTest {
 protected:
  // Keeps the order of the log file and drops the other levels.
  std::vector<std::string> ErrorRecords() const {
    std::vector<std::string> texts;
    for (const test::LogEntry& entry :
         test::ReadLogFile(installation_->LogFile())) {
      if (entry.level == 4) texts.push_back(entry.text);
    }
    return texts;
  }
};

TEST_F(ExportGuardTest, ThrownIsRecordedAndGivesTheFallback) {
  std::vector<std::string> expected;
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GuardExport("InitLumoModule", false,
                          [&]() -> bool {
                            // Leaves the lambda before its return, so the false that comes back
                            // can only be the fallback; 1022 against 0 below works the same way.
                            c.raise();
                            return true;
                          }),
              false);
    EXPECT_EQ(GuardExport("SkyquillDataUpload", int32_t{1022},
                          [&]() -> int32_t {
                            c.raise();
                            return 0;
                          }),
              1022);
    bool reached = false;
    // A void body takes no fallback; that the test runs on shows the exception stayed inside.
    GuardExport("UninitLumoModule", [&] {
      c.raise();
      reached = true;
    });
    EXPECT_FALSE(reached);
    for (const char* tag :
         {"InitLumoModule", "SkyquillDataUpload", "UninitLumoModule"}) {
      // Two cases under three tags make six records, the first being "unexpected error: disk on
      // fire(InitLumoModule)".
      expected.push_back(std::string(c.record) + "(" + tag + ")");
    }
  }
  EXPECT_EQ(ErrorRecords(), expected);
}

TEST_F(ExportGuardTest, ReturnedResultGoesThroughWithoutARecord) {
  EXPECT_EQ(GuardExport("InitLumoModule", false, [] { return true; }), true);
  // The fallback 1011 differs from 0, so the 0 must come from the body.
  EXPECT_EQ(
      GuardExport("CancelSkyquill", int32_t{1011}, [] { return int32_t{0}; }),
      0);
  int runs = 0;
  GuardExport("UninitLumoModule", [&] { ++runs; });
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(ErrorRecords().empty());
}

}  // namespace
}  // namespace skyquill
