// SPDX-License-Identifier: Apache-2.0
// Keeps exceptions inside the library: an export's body runs through
// GuardExport, which turns anything thrown into a level-4 record and the
// export's fallback result.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "common/log_record.h"

namespace skyquill {

// Called inside a catch handler: records what was thrown.
inline void RecordEscapedException(const char* tag) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      LogError(std::string("unexpected error: ") + e.what(), tag);
    } catch (...) {
      LogError("unexpected error", tag);
    }
  } catch (...) {
    // Out of memory while logging: the result still goes back.
  }
}

// For an export with a result; `fallback` is what goes back when the body
// throws.
template <typename Body>
auto GuardExport(const char* tag, std::invoke_result_t<Body&> fallback,
                 Body&& body) noexcept -> std::invoke_result_t<Body&> {
  try {
    return body();
  } catch (...) {
    RecordEscapedException(tag);
  }
  return fallback;
}

// For an export without a result.
template <typename Body, typename = std::enable_if_t<
                             std::is_void_v<std::invoke_result_t<Body&>>>>
void GuardExport(const char* tag, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    RecordEscapedException(tag);
  }
}

}  // namespace skyquill
