// SPDX-License-Identifier: Apache-2.0
// Readers of the print service's answers.
#include "print/print_response.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "json_sdk.h"
#include "skyquill/skyquill.h"

namespace SkyquillSdk {

int32_t ReadFolderResponse(const std::string& body, std::string& folderId) {
  JsonSdk json;
  if (!json.IsJsonValid(body)) {
    return skyquill::kPrintTransportFailed;
  }
  if (!json.IsContainJsonKey(body, "filesList") ||
      !json.IsJsonValueArrayType(body, "filesList")) {
    return skyquill::kResponseMemberMissing;
  }
  // An empty array is not refused: the identifier is then whatever the
  // utility delivers for a missing element.
  std::string id;
  json.GetJsonArrayStringValueByKey(body, "filesList", "id", id, 0);
  folderId = id;
  return skyquill::kSuccess;
}

int32_t ReadUploadResponse(const std::string& body, std::string& fileId) {
  JsonSdk json;
  if (!json.IsJsonValid(body)) {
    return skyquill::kPrintTransportFailed;
  }
  if (!json.IsContainJsonKey(body, "id")) {
    return skyquill::kResponseMemberMissing;
  }
  std::string id;
  json.GetJsonStringValueByKey(body, "id", id);
  fileId = id;
  return skyquill::kSuccess;
}

int32_t ReadExecuteResponse(const std::string& body, std::string& taskId,
                            std::string& error) {
  {
    JsonSdk json;
    if (!json.IsJsonValid(body)) {
      return skyquill::kExecuteResponseNotJson;
    }
  }
  try {
    const nlohmann::json doc = nlohmann::json::parse(body);
    if (!doc.is_object() || !doc.contains("task")) {
      return skyquill::kResponseMemberMissing;
    }
    const nlohmann::json& task = doc.at("task");
    if (!task.is_object() || !task.contains("id")) {
      return skyquill::kResponseMemberMissing;
    }
    // A non-string "id" makes get() raise, which is the 1021 case.
    taskId = task.at("id").get<std::string>();
    return skyquill::kSuccess;
  } catch (const std::exception& e) {
    error = e.what();
    return skyquill::kJsonReadError;
  }
}

}  // namespace SkyquillSdk
