// The library's log records: the message, then "(", the tag, ")", through the
// host's logger. Level 3 for information, level 4 for errors.
#pragma once

#include <string>

#include "ov_logger.h"

namespace skyquill {

void LogRecord(LOG_MESSAGE_LEVEL level, const std::string& message,
               const std::string& tag);
inline void LogInfo(const std::string& message, const std::string& tag) {
  LogRecord(LOG_LEVEL_INFO, message, tag);
}
inline void LogError(const std::string& message, const std::string& tag) {
  LogRecord(LOG_LEVEL_ERROR, message, tag);
}

}  // namespace skyquill
