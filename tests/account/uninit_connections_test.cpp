// SPDX-License-Identifier: Apache-2.0
// UninitLumoModule closes the connections the library keeps: the next
// request after it opens a new one.
#include <gtest/gtest.h>

#include <string>

#include "account_fixture.h"
#include "cloud_topology.h"
#include "skyquill/skyquill.h"
#include "transport/http_req_tool.h"
#include "transport/http_request.h"

namespace skyquill::account {
namespace {

using cloud::Service;

class UninitConnectionsTest : public SignInFixture {};

TEST_F(UninitConnectionsTest, NextRequestAfterUninitOpensANewConnection) {
  ASSERT_TRUE(StartAndBind());
  const std::string url = cloud_->Origin(Service::kPrint) + "/print/v1/files";
  std::string body, header;
  const uint64_t start = transport::ConnectionsOpened();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(transport::HttpReqTool::PostRequest(url, "{}", {}, body, header),
              0);
  }
  EXPECT_EQ(transport::ConnectionsOpened() - start, 1u);
  UninitLumoModule();
  EXPECT_EQ(transport::HttpReqTool::PostRequest(url, "{}", {}, body, header),
            0);
  EXPECT_EQ(transport::ConnectionsOpened() - start, 2u);
}

}  // namespace
}  // namespace skyquill::account
