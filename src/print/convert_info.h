// SPDX-License-Identifier: Apache-2.0
// Print parameters with which the print service converts and prints an
// uploaded file; sent as the "convertInfo" object of the execute request.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace SkyquillSdk {

struct ConvertInfo {
  std::string colorMode;
  std::string exportType;
  int32_t fitToHeight = 0;
  int32_t fitToWidth = 0;
  int32_t imageDpi = 0;
  bool isHorizontal = false;
  int32_t paperSize = 0;
  int32_t quality = 0;
  std::string range;
  int32_t scale = 0;
  int32_t sheetCount = 0;
  int32_t sheetIndex = 0;
  bool showComments = false;
};

// Thirteen members; numbers stay integers and flags booleans, so
// "fitToHeight" goes out as 0 and never as false.
inline void to_json(nlohmann::json& j, const ConvertInfo& info) {
  j = nlohmann::json{{"colorMode", info.colorMode},
                     {"exportType", info.exportType},
                     {"fitToHeight", info.fitToHeight},
                     {"fitToWidth", info.fitToWidth},
                     {"imageDpi", info.imageDpi},
                     {"isHorizontal", info.isHorizontal},
                     {"paperSize", info.paperSize},
                     {"quality", info.quality},
                     {"range", info.range},
                     {"scale", info.scale},
                     {"sheetCount", info.sheetCount},
                     {"sheetIndex", info.sheetIndex},
                     {"showComments", info.showComments}};
}

}  // namespace SkyquillSdk
