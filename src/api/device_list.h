// SPDX-License-Identifier: Apache-2.0
// Search of the smart-home device list for the printer's product identifier.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill {

// 0 when a device's "devInfo"."prodId" equals `productId` byte for byte
// (absent counts as ""), 1010 when none does. A body the walk cannot read
// (not one JSON document, a device that is not an object, no "devInfo"
// object, a non-string "prodId", a top-level scalar) gives 1005 with the
// JSON library's message in `error`. The walk stops at the first match.
int32_t FindPrinterInDeviceList(const std::string& body,
                                const std::string& productId,
                                std::string& error);

}  // namespace skyquill
