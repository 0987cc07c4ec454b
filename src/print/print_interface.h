// SPDX-License-Identifier: Apache-2.0
// The print cloud's REST client: folder, upload, execute and cancel, each
// one POST through the request runner with the user's bearer token.
#pragma once

#include <cstdint>
#include <string>

#include "print/convert_info.h"
#include "print/print_info.h"

namespace SkyquillSdk {

class PrintInterface {
 public:
  PrintInterface();
  // Wipes the token it holds.
  virtual ~PrintInterface();

  void SetAccessToken(const std::string& token);
  std::string GetAccessToken() const;
  // An origin without a trailing "/"; paths are joined to it unchanged.
  void SetBaseUrl(const std::string& url);
  std::string GetBaseUrl() const;

  // Each returns 0 and fills its out text, or a result code and leaves the
  // out text as it was.
  int UploadFile(const uint8_t* data, uint64_t size,
                 const std::string& parentFolderId, std::string& fileId);
  int CreatePrintFileDir(std::string& folderId);
  int ExecutePrintPrnFile(const ConvertInfo& convertInfo,
                          const PrintInfo& printInfo, const std::string& fileId,
                          std::string& taskId);
  int CancelPrint(const std::string& taskId);

 private:
  std::string AuthorizationLine() const;

  std::string accessToken_;
  std::string baseUrl_;
};

}  // namespace SkyquillSdk
