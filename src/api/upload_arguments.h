// SPDX-License-Identifier: Apache-2.0
// Checks of the host's arguments to SkyquillDataUpload, made before any
// sign-in or request so that a bad argument leaves nothing in the cloud.
#pragma once

#include <cstdint>
#include <string>

#include "skyquill/skyquill.h"

namespace skyquill {

// True when `text` holds CR or LF, which would end a header line early.
bool HasLineBreak(const std::string& text);

// 0, or the code refusing the arguments with one level-4 record naming the
// argument (never its value): 1022 for missing data or a size that no body
// can hold, 1021 for a text that is not UTF-8, 1023 for a device identifier
// with a line break.
int32_t CheckUploadArguments(const uint8_t* data, uint64_t size,
                             const std::string& productId,
                             const std::string& deviceId,
                             const SkyquillJob& job);

}  // namespace skyquill
