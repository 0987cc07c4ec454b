// SPDX-License-Identifier: Apache-2.0
// Argument checks of SkyquillDataUpload.
#include "api/upload_arguments.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "common/log_record.h"
#include "platform/utf8.h"

namespace skyquill {
namespace {

// Screens the host's upload arguments in a fixed order: data pointer, size, encoding of the three
// texts, then line breaks in the device identifier. The first check that fails logs its record and
// decides the code, so the later ones do not run.
constexpr char kTag[] = "SkyquillDataUpload";

// Room for the multipart frame and the folder identifier around the data;
// generous, so that no sum of lengths built on the size can wrap.
constexpr uint64_t kBodyFrameReserve = 1u << 20;

// The smaller of the two maxima makes a length fit both size_t and int64_t. With a 32-bit size_t
// the limit is 4294967295 - 1048576 = 4293918719 bytes.
constexpr uint64_t LargestUpload() {
  return std::min<uint64_t>(std::numeric_limits<size_t>::max(),
                            std::numeric_limits<int64_t>::max()) -
         kBodyFrameReserve;
}

}  // namespace

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

int32_t CheckUploadArguments(const uint8_t* data, uint64_t size,
                             const std::string& productId,
                             const std::string& deviceId,
                             const SkyquillJob& job) {
  // A null pointer with size 0 passes: an empty upload is not refused here.
  if (data == nullptr && size != 0) {
    LogError("no print data for " + std::to_string(size) + " bytes", kTag);
    return kPrintTransportFailed;
  }
  if (size > LargestUpload()) {
    LogError("print data of " + std::to_string(size) + " bytes is too large",
             kTag);
    return kPrintTransportFailed;
  }
  // The entries refer to the caller's strings without copying them; their order decides which of
  // several bad texts is named.
  const struct {
    const char* name;
    const std::string& text;
  } texts[] = {{"product identifier", productId},
               {"device identifier", deviceId},
               {"job identifier", job.jobId}};
  for (const auto& text : texts) {
    if (!platform::IsValidUtf8(text.text)) {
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
