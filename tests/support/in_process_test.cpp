// SPDX-License-Identifier: Apache-2.0
// The in-process fixture's set-up.
#include "in_process_test.h"

namespace skyquill::test {

void InProcessTest::SetUp() {
  ASSERT_TRUE(cloud_.Start());
  installation_ =
      std::make_unique<Installation>(DefaultInstallationOptions(cloud_));
  ASSERT_TRUE(installation_->Build());
  installation_->UseInProcess();
}

}  // namespace skyquill::test
