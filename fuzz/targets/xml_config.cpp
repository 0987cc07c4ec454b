// SPDX-License-Identifier: Apache-2.0
// The installation's configuration file, read for the OAuth host and the
// two scopes.
#include <cstdint>
#include <string>

#include "discovery/skyquill_xml_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      skyquill::fuzz::ScratchDir() + "/skyquill_config.xml";
  skyquill::fuzz::WriteFileOrDie(path, data, size);
  skyquill::discovery::SkyquillXmlConfig config(path);
  std::string value = "unset";
  // A failure empties the value; success fills it.
  if (config.GetOauthHostUrl(value) != 0 && !value.empty()) __builtin_trap();
  if (config.GetPrintCloudScopeUrl(value) != 0 && !value.empty()) {
    __builtin_trap();
  }
  if (config.GetDomoraScope(value) != 0 && !value.empty()) __builtin_trap();
  return 0;
}
