// SPDX-License-Identifier: Apache-2.0
// Fixture of a test that runs product code in this process against the
// local cloud: the cloud started, its default installation laid out and the
// process pointed at it (Installation::UseInProcess).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "installation.h"
#include "test_cloud.h"

namespace skyquill::test {

class InProcessTest : public ::testing::Test {
 protected:
  // A subclass that sets up more returns when HasFatalFailure() afterwards.
  void SetUp() override;

  TestCloud cloud_;
  std::unique_ptr<Installation> installation_;
};

}  // namespace skyquill::test
