// SPDX-License-Identifier: Apache-2.0
// How a host loads the library at run time: from the folder of its own
// executable, with the six exports resolved by their plain names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dynamic_library.h"
#include "skyquill/skyquill.h"

namespace skyquill::host {

struct SkyquillExports {
  bool (*InitLumoModule)() = nullptr;
  void (*UninitLumoModule)() = nullptr;
  int32_t (*StartSkyquill)(const SkyquillPrinter&, std::string&) = nullptr;
  int32_t (*SkyquillDataUpload)(const uint8_t*, uint64_t, const std::string&,
                                const std::string&, const SkyquillJob&,
                                std::string&) = nullptr;
  int32_t (*CancelSkyquill)(const std::string&) = nullptr;
  int32_t (*StopSkyquill)(const std::string&) = nullptr;
};

class LoadedSkyquill {
 public:
  // The library installed beside this program's executable; null with
  // `error` saying why when it cannot be loaded or lacks an export.
  static std::unique_ptr<LoadedSkyquill> LoadBesideExecutable(
      std::string& error);

  const SkyquillExports& Exports() const { return exports_; }
  const std::string& Path() const { return path_; }

 private:
  LoadedSkyquill() = default;

  std::unique_ptr<platform::DynamicLibrary> library_;
  SkyquillExports exports_;
  std::string path_;
};

}  // namespace skyquill::host
