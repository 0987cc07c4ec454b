// SPDX-License-Identifier: Apache-2.0
// Log records through the host's logger: one fresh stream per record.
#include "common/log_record.h"

#include <sstream>

#include "platform/code_page.h"

namespace skyquill {

void LogRecord(LOG_MESSAGE_LEVEL level, const std::string& message,
               const std::string& tag) {
  try {
    std::wstringstream record;
    record << platform::NarrowToWide(message) << L'('
           << platform::NarrowToWide(tag) << L')';
    OvLogger::GetInstance()->Log(level, record);
  } catch (...) {
    // Logging never fails its caller.
  }
}

std::string AnswerForRecord(const std::string& answer) {
  if (answer.size() <= kAnswerRecordBytes) return answer;
  size_t cut = kAnswerRecordBytes;
  // Back to the start of a sequence: at most three continuation bytes.
  const auto continuation = [&](size_t at) {
    return (static_cast<unsigned char>(answer[at]) & 0xC0) == 0x80;
  };
  for (int i = 0; i < 3 && continuation(cut); ++i) --cut;
  return answer.substr(0, cut) + "...(" + std::to_string(answer.size()) +
         " bytes)";
}

}  // namespace skyquill
