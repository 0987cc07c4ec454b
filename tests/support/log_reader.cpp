// SPDX-License-Identifier: Apache-2.0
// Parser of the host log: "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <text>".
#include "log_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace skyquill::test {
namespace {

constexpr size_t kTimeLength = 23;  // "YYYY-MM-DD HH:MM:SS.mmm"

bool IsTime(const std::string& s) {
  static const char kPattern[] = "dddd-dd-dd dd:dd:dd.ddd";
  if (s.size() != kTimeLength) return false;
  for (size_t i = 0; i < kTimeLength; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    if (kPattern[i] == 'd' ? !digit : s[i] != kPattern[i]) return false;
  }
  return true;
}

// Reads a decimal number ending in a blank at `pos`; advances past the blank.
bool ReadNumber(const std::string& line, size_t& pos, long& value) {
  const size_t end = line.find(' ', pos);
  if (end == std::string::npos || end == pos) return false;
  value = 0;
  for (size_t i = pos; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    value = value * 10 + (line[i] - '0');
  }
  pos = end + 1;
  return true;
}

// Empty when `line` is a record (then in `entry`), else the part that is not.
std::string ParseLine(const std::string& line, LogEntry& entry) {
  if (line.size() < kTimeLength + 1 || line[kTimeLength] != ' ') {
    return "time";
  }
  entry.time = line.substr(0, kTimeLength);
  if (!IsTime(entry.time)) return "time";
  size_t pos = kTimeLength + 1;
  long level = 0;
  if (!ReadNumber(line, pos, level) || (level != 3 && level != 4)) {
    return "level";
  }
  if (!ReadNumber(line, pos, entry.thread)) return "thread";
  entry.level = static_cast<int>(level);
  if (!UnescapeLogText(line.substr(pos), entry.text)) return "escape";
  return {};
}

}  // namespace

bool UnescapeLogText(const std::string& escaped, std::string& text) {
  text.clear();
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      text.push_back(escaped[i]);
      continue;
    }
    if (++i == escaped.size()) return false;
    switch (escaped[i]) {
      case '\\':
        text.push_back('\\');
        break;
      case 'n':
        text.push_back('\n');
        break;
      case 'r':
        text.push_back('\r');
        break;
      default:
        return false;
    }
  }
  return true;
}

std::vector<LogEntry> ParseLog(const std::string& content) {
  std::vector<LogEntry> entries;
  size_t lineNumber = 0;
  for (size_t at = 0; at < content.size();) {
    ++lineNumber;
    const size_t end = content.find('\n', at);
    // The logger writes each record with its line feed in one write, so even
    // a log read while it grows never ends in a fragment.
    if (end == std::string::npos) {
      ADD_FAILURE() << "log line " << lineNumber << " has no line end ("
                    << content.size() - at << " bytes)";
      break;
    }
    const std::string line = content.substr(at, end - at);
    at = end + 1;
    LogEntry entry;
    const std::string bad = ParseLine(line, entry);
    if (!bad.empty()) {
      // Its length only: a malformed record may hold anything.
      ADD_FAILURE() << "log line " << lineNumber << " (" << line.size()
                    << " bytes) is no record: bad " << bad;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<LogEntry> ReadLogFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::stringstream content;
  content << file.rdbuf();
  return ParseLog(content.str());
}

size_t CountRecords(const std::vector<LogEntry>& entries,
                    const std::string& text, int level) {
  size_t count = 0;
  for (const auto& entry : entries) {
    if (entry.text == text && (level == 0 || entry.level == level)) ++count;
  }
  return count;
}

}  // namespace skyquill::test
