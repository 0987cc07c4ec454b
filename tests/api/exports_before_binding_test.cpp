// SPDX-License-Identifier: Apache-2.0
// The exports before InitLumoModule, in-process: each case is its own
// process, so the module state starts unbound.
#include <gtest/gtest.h>

#include <string>

#include "api/module_state.h"
#include "in_process_test.h"
#include "installation.h"
#include "log_reader.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"
#include "test_cloud.h"

namespace {

// Calls the print exports while no account is bound and checks both what they return and what they
// leave untouched. A call's effect is read from four places: the caller's out text, the module's
// lock and job registry, the installation's log, and the requests that reached the cloud. Nothing
// here calls InitLumoModule, and a test that did so first would no longer meet the unbound state.
class ExportsBeforeBindingTest : public skyquill::test::InProcessTest {
 protected:
  std::vector<skyquill::test::LogEntry> Log() const {
    return skyquill::test::ReadLogFile(installation_->LogFile());
  }
};

TEST_F(ExportsBeforeBindingTest, StartReturns1001AndReleasesThePrintLock) {
  const SkyquillPrinter printer{"Office", cloud_.Device(0).prodId};
  std::string jobId = "previous";
  EXPECT_EQ(StartSkyquill(printer, jobId), skyquill::kAccountNotBound);
  EXPECT_EQ(jobId, "previous");
  // The failed start must have given the lock back. A stop here also keeps the unlock below from
  // running on a lock that was not obtained.
  ASSERT_TRUE(skyquill::PrintLock().try_lock());
  skyquill::PrintLock().unlock();
  // A lock left held would hang this second call.
  EXPECT_EQ(StartSkyquill(printer, jobId), skyquill::kAccountNotBound);

  // Read after both starts, so two records in all means one for each call and no room for an error
  // record.
  const auto log = Log();
  EXPECT_EQ(log.size(), 2u) << "only the entry records";
  EXPECT_EQ(skyquill::test::CountRecords(
                log, "Enter StartSkyquill.(StartSkyquill)", 3),
            2u);
  EXPECT_TRUE(skyquill::JobRegistry().empty());
  EXPECT_TRUE(cloud_->Requests().empty());
}

TEST_F(ExportsBeforeBindingTest, UploadAndCancelReturn1006WithoutARequest) {
  const std::string data = "print data";
  // This job id did not come from a start, yet the expected code is the one for the missing token.
  const SkyquillJob job{"{never-started}", 1, 2};
  std::string taskId = "previous";
  EXPECT_EQ(SkyquillDataUpload(reinterpret_cast<const uint8_t*>(data.data()),
                               data.size(), cloud_.Device(0).prodId,
                               cloud_.Device(0).sn, job, taskId),
            skyquill::kNoPrintCloudToken);
  EXPECT_EQ(taskId, "previous");
  EXPECT_EQ(CancelSkyquill("T-1"), skyquill::kNoPrintCloudToken);
  EXPECT_TRUE(cloud_->Requests().empty());
  // Not even the route lookup runs without a token.
  EXPECT_FALSE(skyquill::test::FileExists(installation_->OrbisCacheDir() +
                                          "/calls.log"));
}

TEST_F(ExportsBeforeBindingTest, StopAcceptsAnyText) {
  // An unknown id, an empty text and two bytes that are not valid UTF-8 all count as success, and
  // none may add a registry entry.
  for (const std::string text : {"{never-returned}", "", "\xff\xfe"}) {
    EXPECT_EQ(StopSkyquill(text), skyquill::kSuccess);
  }
  EXPECT_TRUE(skyquill::JobRegistry().empty());
  EXPECT_TRUE(skyquill::PrintLock().try_lock());
  skyquill::PrintLock().unlock();
}

}  // namespace
