// SPDX-License-Identifier: Apache-2.0
// The library's log records: the message, then "(", the tag, ")", through the
// host's logger. Level 3 for information, level 4 for errors.
#pragma once

#include <cstddef>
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

// Bytes of an answer a record shows at most.
inline constexpr size_t kAnswerRecordBytes = 4096;

// An answer's text as a record shows it: whole when it fits
// kAnswerRecordBytes, else its first bytes up to there (no UTF-8 sequence
// cut) followed by "...(<length> bytes)".
std::string AnswerForRecord(const std::string& answer);

}  // namespace skyquill
