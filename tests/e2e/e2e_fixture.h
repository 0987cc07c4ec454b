// SPDX-License-Identifier: Apache-2.0
// A local cloud and a host installation for one end-to-end scenario; each
// scenario's host runs as a separate process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installation.h"
#include "secret_scan.h"
#include "test_cloud.h"

namespace skyquill::test {

// Members are public so that tables of scenarios can edit them.
class E2eTest : public ::testing::Test {
 public:
  E2eTest() : options_(DefaultInstallationOptions(cloud_)) {}

  // Starts the cloud and lays out the installation after a test has edited
  // cloud_.State() and options_.
  void Start() {
    ASSERT_TRUE(cloud_.Start());
    installation_ = std::make_unique<Installation>(options_);
    ASSERT_TRUE(installation_->Build());
  }

  void TearDown() override {
    if (installation_) {
      EXPECT_TRUE(ContainsNoSecret(installation_->ReadLog(), cloud_.Secrets(),
                                   "log file"));
      for (const std::string& out : outputs_) {
        EXPECT_TRUE(ContainsNoSecret(out, cloud_.Secrets(), "host output"));
      }
    }
  }

  HostResult Run(const std::vector<std::string>& args) {
    HostResult result = installation_->RunHost(args);
    EXPECT_FALSE(result.timedOut);
    outputs_.push_back(result.out + result.err);
    return result;
  }

  // A print file inside the installation's run folder.
  std::string WriteInput(const std::string& name, const std::string& bytes) {
    const std::string path = installation_->RunDir() + "/" + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }

  // A registry value of the host's user, as the product writes them.
  void WriteRegistry(const std::string& key, const std::string& name,
                     const std::string& value);

  std::vector<cloud::RecordedRequest> To(cloud::Service service,
                                         const std::string& path) {
    return cloud_->RequestsTo(service, path);
  }
  size_t PrintTokenRequests();
  size_t ErrorRecords(const std::string& prefix);

  TestCloud cloud_;
  InstallationOptions options_;
  std::unique_ptr<Installation> installation_;
  std::vector<std::string> outputs_;
};

// A file with every byte value, zero bytes and line ends included.
std::string SamplePrintFile(size_t size);

}  // namespace skyquill::test
