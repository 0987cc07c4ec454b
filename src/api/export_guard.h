// Keeps exceptions inside the library: an export's body runs through
// GuardExport, which turns anything thrown into a level-4 record and the
// export's fallback result code.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "common/log_record.h"

namespace skyquill {

template <typename Body>
int32_t GuardExport(const char* tag, int32_t fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try {
      LogError(std::string("unexpected error: ") + e.what(), tag);
    } catch (...) {
      // Out of memory while logging: the result code still goes back.
    }
  } catch (...) {
    try {
      LogError("unexpected error", tag);
    } catch (...) {
    }
  }
  return fallback;
}

}  // namespace skyquill
