// SPDX-License-Identifier: Apache-2.0
// One record per line: "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <text>",
// local time. Backslash, LF and CR in the text are escaped so a record can
// never span two lines.
#include "ov_logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "host_settings.h"
#include "log_file.h"
#include "platform/code_page.h"

namespace {

std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

std::string EscapeText(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          now.time_since_epoch())
                          .count() %
                      1000;
  const std::tm local = ovutils::LocalTime(seconds);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buffer;
}

}  // namespace

OvLogger* OvLogger::GetInstance() {
  // Never destroyed: records written from static destructors still land.
  static OvLogger* instance = new OvLogger();
  return instance;
}

OvLogger::OvLogger() : path_(ovutils::Settings().logFile) {}

std::string OvLogger::LogFilePath() const { return path_; }

void OvLogger::Log(LOG_MESSAGE_LEVEL level, const std::wstringstream& message) {
  try {
    std::string line = Timestamp();
    line += ' ';
    line += std::to_string(static_cast<int>(level));
    line += ' ';
    line += std::to_string(ovutils::CurrentThreadNumber());
    line += ' ';
    line += EscapeText(skyquill::platform::WideToNarrow(message.str()));
    line += '\n';

    std::lock_guard<std::mutex> guard(WriteLock());
    ovutils::AppendToLogFile(path_, line);
  } catch (...) {
    // A logger that cannot log must not take its caller down.
  }
}
