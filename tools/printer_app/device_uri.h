// SPDX-License-Identifier: Apache-2.0
// The printer application's device URI, skyquill://<product id>/<device id>:
// which cloud printer a PAPPL printer prints to.
#pragma once

#include <string>

namespace skyquill::printer_app {

inline constexpr char kDeviceScheme[] = "skyquill";

struct CloudPrinterAddress {
  std::string productId;  // the device list's prodId
  std::string deviceId;   // the device's serial number (sn)
};

// Reads `uri` into `address`. Both parts are percent-decoded and must be
// non-empty; nothing else may follow them (no third segment, no query, no
// user or port). On a refusal `why` says what is wrong, for the user.
bool ParseDeviceUri(const std::string& uri, CloudPrinterAddress& address,
                    std::string& why);

// The URI for an address, each part percent-encoded where it has to be.
std::string MakeDeviceUri(const CloudPrinterAddress& address);

}  // namespace skyquill::printer_app
