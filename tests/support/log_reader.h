// SPDX-License-Identifier: Apache-2.0
// Reads the host logger's file back into records, undoing the escapes that
// keep each record on one line.
#pragma once

#include <string>
#include <vector>

namespace skyquill::test {

struct LogEntry {
  std::string time;  // "YYYY-MM-DD HH:MM:SS.mmm"
  int level = 0;     // 3 information, 4 error
  long thread = 0;
  std::string text;  // unescaped: message + "(" + tag + ")"
};

// One record per line; a line that is not a record (or a last line without
// its line end) is a failure of the running test, and is left out.
std::vector<LogEntry> ParseLog(const std::string& content);
// The records of the file; empty when it does not exist.
std::vector<LogEntry> ReadLogFile(const std::string& path);

// The record's text with escapes undone; false when an escape is unknown.
bool UnescapeLogText(const std::string& escaped, std::string& text);

// Records whose text equals `text` exactly, at `level` (0: any level).
size_t CountRecords(const std::vector<LogEntry>& entries,
                    const std::string& text, int level = 0);

}  // namespace skyquill::test
