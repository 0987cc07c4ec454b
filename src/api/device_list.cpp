// SPDX-License-Identifier: Apache-2.0
// Device-list walk of StartSkyquill.
#include "api/device_list.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "skyquill/skyquill.h"

namespace skyquill {

// Walks the parsed device list until one product identifier matches. Errors found by explicit
// checks and exceptions from the JSON library both end in kNoDeviceList with a message, which
// keeps an unreadable list apart from a readable one without the printer.
int32_t FindPrinterInDeviceList(const std::string& body,
                                const std::string& productId,
                                std::string& error) {
  try {
    const nlohmann::json doc = nlohmann::json::parse(body);
    // The library would iterate a scalar as a single element, so it is refused here with a message
    // naming its type.
    if (doc.is_primitive() && !doc.is_null()) {
      error = "device list is a " + std::string(doc.type_name()) +
              ", not an array of devices";
      return kNoDeviceList;
    }
    // Arrays in order; an object's member values in key order; null is
    // an empty list.
    for (const nlohmann::json& device : doc) {
      // Throws if the device is not an object or lacks the key; the catch below reports it.
      const nlohmann::json& devInfo = device.at("devInfo");
      if (!devInfo.is_object()) {
        error = "\"devInfo\" is a " + std::string(devInfo.type_name()) +
                ", not an object";
        return kNoDeviceList;
      }
      const auto prodId = devInfo.find("prodId");
      const std::string deviceProductId =
          prodId == devInfo.end() ? std::string() : prodId->get<std::string>();
      if (deviceProductId == productId) {
        return kSuccess;
      }
    }
    return kPrinterNotFound;
  } catch (const std::exception& e) {
    error = e.what();
    return kNoDeviceList;
  }
}

}  // namespace skyquill
