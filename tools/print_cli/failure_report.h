// SPDX-License-Identifier: Apache-2.0
// What skyquill-print tells a person after a call failed: the function, its
// code, what the code means (the public header's table), what to try, and
// the errors the call wrote to the library's log.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace skyquill::print_cli {

// What to try after `code`; empty for a code the library never returns.
std::string WhatToTry(int32_t code);

// The log file, read from a place on: where a call's records begin.
class LogWindow {
 public:
  explicit LogWindow(std::string path);
  const std::string& Path() const { return path_; }
  // Marks the log's current end; records after it belong to the next call.
  void Mark();
  // Records written since Mark(), one line each.
  std::vector<std::string> RecordsSinceMark() const;

 private:
  std::string path_;
  uint64_t mark_ = 0;
};

// The level of a record "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <text>";
// 0 when the line is no record.
int RecordLevel(const std::string& record);

// The body of the last print cloud answer the records hold, as logged.
std::optional<std::string> LastPrintCloudAnswer(
    const std::vector<std::string>& records);

// The HTTP status the print cloud gave a cancel, read from the cancel's
// response record: its final answer, past any interim 1xx; none when no such
// record is there.
std::optional<int> CancelAnswerStatus(const std::vector<std::string>& records);

// Writes the path of the log and the level-4 records since its mark.
void WriteLogErrors(std::ostream& err, const LogWindow& log);

// Writes the whole explanation of a failed call to `err`.
void ReportFailure(std::ostream& err, const char* function, int32_t code,
                   const LogWindow& log);

}  // namespace skyquill::print_cli
