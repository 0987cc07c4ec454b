// SPDX-License-Identifier: Apache-2.0
// Fixture of the transport tests: the local cloud on its loopback addresses
// and a host installation folder holding only what the request paths read
// (the smart-home root certificate and the host settings).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "scoped_environment.h"
#include "test_cloud.h"

namespace skyquill::test {

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string ExeDir() const;
  std::string SmartHomeRootPath() const;
  std::string LogPath() const;

  // Declared first, so the variables are put back after the cloud is gone.
  ScopedEnvironment environment_;
  TestCloud cloud_;
};

inline constexpr char kFolderUrl[] = "https://127.0.0.13/print/v1/files";
inline constexpr char kDevicesUrl[] =
    "https://127.0.0.12/smart-life/v3/devices";

}  // namespace skyquill::test
