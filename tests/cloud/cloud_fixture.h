// SPDX-License-Identifier: Apache-2.0
// A started TestCloud and correct requests of every kind, built as the
// library sends them, for tests to send as they are or to spoil.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curl_client.h"
#include "recorded_request.h"
#include "test_cloud.h"

namespace skyquill::test {

// The upload body byte for byte as the library lays it out.
std::string UploadBody(const std::string& folderId, const std::string& file);
// The job text of an execute request.
std::string JobTextFor(const std::string& jobId, int jobReq, int jobStatus);
// `text` with the first `from` replaced by `to` (a failure when absent).
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to);

// A request as the cloud's reader of heads would hand it to a service, for
// the request readers on their own; `headers` as "Name: value" lines.
cloud::RecordedRequest RequestOf(const std::string& target,
                                 std::vector<std::string> headers,
                                 std::string body,
                                 const std::string& method = "POST");

// Public so that tables of cases can build their requests through it.
class CloudFixture : public ::testing::Test {
 public:
  void SetUp() override;
  // Changes to the state or options before the cloud starts.
  virtual void Configure() {}

  const cloud::CloudClient& Print() const { return cloud_.PrintClient(); }
  const cloud::CloudClient& SmartHome() const {
    return cloud_.SmartHomeClient();
  }
  std::string OAuth();
  std::string SmartHomeOrigin();
  std::string PrintOrigin();

  CurlRequest AuthorizeRequest(const cloud::CloudClient& client,
                               const std::string& scope = {});
  // Runs the authorization endpoint; empty on failure.
  std::string ObtainCode(const cloud::CloudClient& client);
  CurlRequest TokenRequest(const cloud::CloudClient& client,
                           const std::string& code);
  // Code and exchange; empty on failure.
  std::string ObtainToken(const cloud::CloudClient& client);

  CurlRequest DevicesRequest(const std::string& token);
  CurlRequest FolderRequest(const std::string& token);
  CurlRequest UploadRequest(const std::string& token,
                            const std::string& folderId,
                            const std::string& file);
  CurlRequest ExecuteRequest(const std::string& token,
                             const std::string& fileId,
                             const TestDevice& device,
                             const std::string& jobText);
  CurlRequest CancelRequest(const std::string& token,
                            const std::string& taskId);

  // Steps of a print that must succeed; each returns the new identifier.
  std::string CreateFolder(const std::string& token);
  std::string UploadFile(const std::string& token, const std::string& folder,
                         const std::string& file);
  std::string ExecuteTask(const std::string& token, const std::string& fileId,
                          const TestDevice& device);

  // A folder with an uploaded file in it; the file's identifier.
  std::string NewFile(const std::string& bytes = "data");

  TestCloud cloud_;
  // Print tokens minted directly, so the print tests need no sign-in.
  std::string printToken_;
};

}  // namespace skyquill::test
