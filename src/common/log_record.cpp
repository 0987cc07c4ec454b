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

}  // namespace skyquill
