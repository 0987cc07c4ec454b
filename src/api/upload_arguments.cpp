// Argument checks of SkyquillDataUpload.
#include "api/upload_arguments.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "common/log_record.h"

namespace skyquill {
namespace {

constexpr char kTag[] = "SkyquillDataUpload";

// Room for the multipart frame and the folder identifier around the data;
// generous, so that no sum of lengths built on the size can wrap.
constexpr uint64_t kBodyFrameReserve = 1u << 20;

constexpr uint64_t LargestUpload() {
  return std::min<uint64_t>(std::numeric_limits<size_t>::max(),
                            std::numeric_limits<int64_t>::max()) -
         kBodyFrameReserve;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool IsValidUtf8(const std::string& text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t lowest = 0;
    uint32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      lowest = 0x80;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      lowest = 0x800;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      lowest = 0x10000;
      point = lead & 0x07;
    } else {
      return false;  // a continuation byte first, or 0xF8..0xFF
    }
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (!IsContinuation(next)) return false;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < lowest || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

int32_t CheckUploadArguments(const uint8_t* data, uint64_t size,
                             const std::string& productId,
                             const std::string& deviceId,
                             const SkyquillJob& job) {
  if (data == nullptr && size != 0) {
    LogError("no print data for " + std::to_string(size) + " bytes", kTag);
    return kPrintTransportFailed;
  }
  if (size > LargestUpload()) {
    LogError("print data of " + std::to_string(size) + " bytes is too large",
             kTag);
    return kPrintTransportFailed;
  }
  const struct {
    const char* name;
    const std::string& text;
  } texts[] = {{"product identifier", productId},
               {"device identifier", deviceId},
               {"job identifier", job.jobId}};
  for (const auto& text : texts) {
    if (!IsValidUtf8(text.text)) {
      LogError(std::string(text.name) + " is not valid UTF-8", kTag);
      return kJsonReadError;
    }
  }
  if (HasLineBreak(deviceId)) {
    LogError("device identifier holds a line break", kTag);
    return kHeaderTextRefused;
  }
  return kSuccess;
}

}  // namespace skyquill
