// SPDX-License-Identifier: Apache-2.0
// The host's JSON-text utilities: each operation works on one JSON text.
#pragma once

#include <string>
#include <utility>

#include "ovutils_export.h"

class OVUTILS_API JsonSdk {
 public:
  bool IsJsonValid(const std::string& text);
  bool IsContainJsonKey(const std::string& text, const std::string& key);
  bool GetJsonStringValueByKey(const std::string& text, const std::string& key,
                               std::string& value);
  bool IsJsonValueArrayType(const std::string& text, const std::string& key);
  bool GetJsonArrayStringValueByKey(const std::string& text,
                                    const std::string& arrayKey,
                                    const std::string& memberKey,
                                    std::string& value, int index);
  // Adds a string member to the object in `text`, after the members already
  // there; an empty text becomes an object with that one member.
  bool AddStringPairsToJsonString(
      std::string& text, const std::pair<std::string, std::string>& pair);
};
