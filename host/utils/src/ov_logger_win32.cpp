// One record per line: "YYYY-MM-DD HH:MM:SS.mmm <level> <thread> <text>",
// local time, as on POSIX. Backslash, LF and CR in the text are escaped so a
// record can never span two lines.
#include "ov_logger.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "host_settings.h"
#include "platform/code_page.h"

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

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
  std::tm local{};
  localtime_s(&local, &seconds);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return buffer;
}

HANDLE OpenForAppend(const std::wstring& path) {
  // Append-only access keeps records from several processes whole.
  return CreateFileW(path.c_str(), FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    line += std::to_string(static_cast<unsigned long>(GetCurrentThreadId()));
    line += ' ';
    line += EscapeText(skyquill::platform::WideToNarrow(message.str()));
    line += '\n';

    std::lock_guard<std::mutex> guard(WriteLock());
    const std::wstring path = skyquill::platform::NarrowToWide(path_);
    // Opened per record so a log removed meanwhile is recreated.
    HANDLE file = OpenForAppend(path);
    if (file == INVALID_HANDLE_VALUE) {
      std::error_code error;
      std::filesystem::create_directories(
          std::filesystem::path(path).parent_path(), error);
      file = OpenForAppend(path);
    }
    if (file == INVALID_HANDLE_VALUE) return;
    std::unique_ptr<void, HandleCloser> owner(file);
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
  } catch (...) {
    // A logger that cannot log must not take its caller down.
  }
}
