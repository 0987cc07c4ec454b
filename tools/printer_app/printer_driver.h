// SPDX-License-Identifier: Apache-2.0
// The PAPPL side of the printer application: the skyquill:// device
// scheme, the driver that makes a PAPPL printer a cloud printer, and the
// document formats it accepts.
#pragma once

#include <pappl/pappl.h>

namespace skyquill::printer_app {

// The driver's name for `add -m` and its description.
inline constexpr char kDriverName[] = "skyquill";
inline constexpr char kDriverDescription[] = "Skyquill cloud printer";

// The cloud's own print format, sent as it is.
inline constexpr char kCloudPrintFormat[] = "application/vnd.skyquill-prn";

// Registers the skyquill:// scheme (every process of the program, before
// papplMainloop).
void RegisterDeviceScheme();

// papplMainloop's driver callback: validates the device URI and fills in
// what the printer supports.
bool SetUpDriver(pappl_system_t* system, const char* driverName,
                 const char* deviceUri, const char* deviceId,
                 pappl_pr_driver_data_t* driverData, ipp_t** driverAttrs,
                 void* data);

// Applied to every printer as it is created or loaded.
void OnPrinterCreated(pappl_printer_t* printer, void* data);

// The formats the print cloud converts itself, passed through unchanged.
void AddPassThroughFilters(pappl_system_t* system);

// Recognises the cloud's own format among auto-typed documents.
const char* DetectFormat(const unsigned char* header, size_t size,
                         void* data);

}  // namespace skyquill::printer_app
