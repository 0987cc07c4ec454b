// SPDX-License-Identifier: Apache-2.0
// The cloud state an installation is made for by default: one user with two
// devices and the two clients of the build, all secrets random.
#pragma once

#include <string>
#include <vector>

#include "cloud_state.h"

namespace skyquill::install {

// A device of the default user, "alice".
struct DefaultDevice {
  std::string devId;
  std::string prodId;
  std::string sn;
  std::string devName;
};

const std::vector<DefaultDevice>& DefaultDevices();

// "alice" (random password) with the default devices, the print and
// smart-home clients with random secrets.
cloud::CloudState MakeDefaultCloudState(const std::string& printOutputDir);

}  // namespace skyquill::install
