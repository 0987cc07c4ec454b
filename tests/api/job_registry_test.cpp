// SPDX-License-Identifier: Apache-2.0
// The job registry across StartSkyquill and StopSkyquill, in-process with
// the real account service stand-in and the local cloud.
#include <gtest/gtest.h>

#include <string>

#include "api/module_state.h"
#include "in_process_test.h"
#include "installation.h"
#include "skyquill/skyquill.h"
#include "test_cloud.h"

namespace {

class JobRegistryTest : public skyquill::test::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InitLumoModule());
  }
  void TearDown() override { UninitLumoModule(); }
};

TEST_F(JobRegistryTest, StopAfterStartLeavesTheEntryAtStatusZero) {
  const SkyquillPrinter printer{"Office", cloud_.Device(0).prodId};
  std::string first;
  ASSERT_EQ(StartSkyquill(printer, first), skyquill::kSuccess);
  std::string second;
  ASSERT_EQ(StartSkyquill(printer, second), skyquill::kSuccess);
  EXPECT_NE(first, second);

  EXPECT_EQ(StopSkyquill(first), skyquill::kSuccess);
  const auto& registry = skyquill::JobRegistry();
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.at(first), 0);
  EXPECT_EQ(registry.at(second), 0);
}

TEST_F(JobRegistryTest, StopRemovesOnlyAFinishedJob) {
  const SkyquillPrinter printer{"Office", cloud_.Device(0).prodId};
  std::string jobId;
  ASSERT_EQ(StartSkyquill(printer, jobId), skyquill::kSuccess);
  // No flow sets status 2 yet; set it as the event that ends a job would.
  skyquill::JobRegistry()[jobId] = 2;
  EXPECT_EQ(StopSkyquill(jobId), skyquill::kSuccess);
  EXPECT_EQ(skyquill::JobRegistry().count(jobId), 0u);
}

TEST_F(JobRegistryTest, FailedStartAddsNothingAndKeepsTheOutText) {
  std::string jobId = "previous";
  EXPECT_EQ(StartSkyquill(SkyquillPrinter{"Office", "NO-SUCH-PRODUCT"}, jobId),
            skyquill::kPrinterNotFound);
  EXPECT_EQ(jobId, "previous");
  EXPECT_TRUE(skyquill::JobRegistry().empty());
}

}  // namespace
