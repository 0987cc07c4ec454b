// SPDX-License-Identifier: Apache-2.0
// The host's logger: one line per record in the log file named by the host
// settings ("logFile").
#pragma once

#include <sstream>
#include <string>

#include "ovutils_export.h"

enum LOG_MESSAGE_LEVEL {
  LOG_LEVEL_TRACE = 1,
  LOG_LEVEL_DEBUG = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_ERROR = 4,
};

class OVUTILS_API OvLogger {
 public:
  static OvLogger* GetInstance();

  // Writes the stream's current text as one record. Thread-safe.
  void Log(LOG_MESSAGE_LEVEL level, const std::wstringstream& message);

  // The file records go to.
  std::string LogFilePath() const;

 private:
  OvLogger();
  std::string path_;
};
