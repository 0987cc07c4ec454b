// SPDX-License-Identifier: Apache-2.0
// The in-process local cloud for one test: a fresh PKI and the default state
// (user "alice" with two devices, the product's two OAuth clients with random
// secrets), served on 127.0.0.11/12/13:443 inside the test's own network
// namespace (link skyquill_test_main).
//
//   skyquill::test::TestCloud cloud;        // PKI + default state, not started
//   cloud.State().printDelayMs = 500;       // optional edits
//   ASSERT_TRUE(cloud.Start());
//   ... cloud->RequestsTo(Service::kPrint, "/print/v1/files") ...
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "default_cloud_state.h"
#include "local_cloud.h"
#include "temp_dir.h"

namespace skyquill::test {

// The default devices of "alice" and the default state, as
// skyquill-mkinstall makes them: "alice" (random password) with the two
// devices, the print and smart-home clients with random secrets.
using TestDevice = install::DefaultDevice;
using install::MakeDefaultCloudState;

class TestCloud {
 public:
  TestCloud();
  ~TestCloud();
  TestCloud(const TestCloud&) = delete;
  TestCloud& operator=(const TestCloud&) = delete;

  // Editable until Start().
  cloud::CloudOptions& Options();
  const cloud::CloudOptions& Options() const;
  cloud::CloudState& State();

  // Starts the services with the options as they are now (a cloud made
  // earlier by Cloud(), or stopped, is replaced by a fresh one); also makes
  // libcurl's default store trust the test CA (TrustInSystemStore) unless
  // `trustSystemStore` is false.
  ::testing::AssertionResult Start(bool trustSystemStore = true);
  void Stop();

  cloud::LocalCloud& Cloud();
  cloud::LocalCloud* operator->() { return &Cloud(); }

  const cloud::TestPki& Pki() const;
  const std::string& Dir() const;  // the test's temp folder
  std::string PrintOutputDir() const;

  const cloud::CloudClient& PrintClient() const;
  const cloud::CloudClient& SmartHomeClient() const;
  std::string UserName() const;           // "alice"
  std::string UserPassword() const;       // random per test
  TestDevice Device(size_t index) const;  // of the default state

  // A valid token for alice without a sign-in.
  std::string PrintToken();
  std::string SmartHomeToken();

  // Client secrets, the user password and every code and token issued so
  // far: what must never appear in a log or an output.
  std::vector<std::string> Secrets() const;

 private:
  TempDir dir_;
  cloud::CloudOptions options_;
  std::unique_ptr<cloud::LocalCloud> cloud_;
  bool trusted_ = false;
};

}  // namespace skyquill::test
