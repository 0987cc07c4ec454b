// SPDX-License-Identifier: Apache-2.0
// Reader of the print job text.
#include "job_text.h"

#include <climits>
#include <iterator>

namespace skyquill::cloud {
namespace {

// Parses a fixed-layout text with one cursor that only moves forward. ParseJobText walks this
// table in order, matches each key literally and lets ReadInt advance the same cursor over the
// integers. The positions carry meaning: 0 to 5 go into settings, 6 is the quoted text, 7 is
// jobReq and 8 is jobStatus, so a reordered table needs new tests on k as well.
const char* const kKeys[] = {"binding_type", "copies",    "duplex_type",
                             "paperSize",    "paperType", "scaling",
                             "jobId",        "jobReq",    "jobStatus"};

std::string At(size_t offset) {
  return "printInfo.data byte offset " + std::to_string(offset) + ": ";
}

// Leaves *pos just past the last digit on success. On failure *pos may already have moved, but
// *value is untouched.
bool ReadInt(const std::string& text, size_t* pos, int64_t* value,
             std::string* error) {
  size_t start = *pos;
  bool negative = false;
  if (*pos < text.size() && text[*pos] == '-') {
    negative = true;
    ++*pos;
  }
  size_t digits = *pos;
  int64_t v = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    v = v * 10 + (text[*pos] - '0');
    // The bound is 2147483648, one above INT32_MAX, so that the digits of -2147483648 pass.
    // Stopping here also keeps v from overflowing on a long run of digits.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) {
      *error = At(start) + "integer out of 32-bit range";
      return false;
    }
    ++*pos;
  }
  if (*pos == digits) {
    *error = At(start) + "expected a decimal integer";
    return false;
  }
  // "0" and "-0" pass, "007" does not.
  if (*pos - digits > 1 && text[digits] == '0') {
    *error = At(digits) + "leading zero";
    return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) {
    *error = At(start) + "integer out of 32-bit range";
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

bool ParseJobText(const std::string& text, JobText* job, std::string* error) {
  // Filled apart from *job, so that a failed parse leaves the caller's value as it was.
  JobText parsed;
  size_t pos = 0;
  if (text.empty() || text[0] != '{') {
    *error = At(0) + "expected \"{\"";
    return false;
  }
  pos = 1;
  for (size_t k = 0; k < std::size(kKeys); ++k) {
    std::string expected = std::string(kKeys[k]) + ":";
    // pos never exceeds text.size() here, which compare() needs in order not to throw; a text that
    // ends early simply fails to match.
    if (text.compare(pos, expected.size(), expected) != 0) {
      *error = At(pos) + "expected \"" + expected + "\"";
      return false;
    }
    pos += expected.size();
    if (k == 6) {
      if (pos >= text.size() || text[pos] != '"') {
        *error = At(pos) + "jobId must be a quoted text";
        return false;
      }
      size_t close = text.find('"', pos + 1);
      if (close == std::string::npos) {
        *error = At(pos) + "jobId has no closing quote";
        return false;
      }
      for (size_t i = pos + 1; i < close; ++i) {
        // Without the cast, bytes from 0x80 up could be negative and be refused as control bytes.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '\\') {
          *error = At(i) + "control byte or backslash inside jobId";
          return false;
        }
      }
      parsed.jobId = text.substr(pos + 1, close - pos - 1);
      pos = close + 1;
    } else {
      int64_t value = 0;
      if (!ReadInt(text, &pos, &value, error)) return false;
      if (k < 6) {
        parsed.settings.emplace_back(kKeys[k], value);
      } else if (k == 7) {
        parsed.jobReq = static_cast<int32_t>(value);
      } else {
        parsed.jobStatus = static_cast<int32_t>(value);
      }
    }
    char separator = k + 1 < std::size(kKeys) ? ',' : '}';
    if (pos >= text.size() || text[pos] != separator) {
      *error = At(pos) + "expected \"" + std::string(1, separator) + "\"";
      return false;
    }
    ++pos;
  }
  if (pos != text.size()) {
    *error = At(pos) + "bytes after the closing \"}\"";
    return false;
  }
  *job = std::move(parsed);
  return true;
}

}  // namespace skyquill::cloud
