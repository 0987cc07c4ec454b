// SPDX-License-Identifier: Apache-2.0
// Readers of the print cloud's requests: each checks one request's target,
// headers and body, byte for byte, and reads it into a record, without the
// bearer token (the service checks that first) and without looking anything
// up. A refusal names the header, member or byte offset at fault.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "http_exchange.h"
#include "job_text.h"
#include "request_body.h"

namespace skyquill::cloud {

// POST /print/v1/files with a folder description.
struct FolderFields {
  std::string fileName;
  std::string description;
};

// POST /upload/print/v1/files?uploadType=multipart: the description part,
// and where the file part lies in the body (which may be spooled).
struct UploadFields {
  std::string parentFolder;
  std::string fileName;
  std::shared_ptr<const RequestBody> body;
  size_t fileOffset = 0;
  size_t fileLength = 0;
};

// POST /print/v1/print/execute.
struct ExecuteFields {
  std::string sn;
  std::string prodId;
  std::string fileId;
  JobText job;
  // As sent, for the task's record.
  nlohmann::json convertInfo;
  nlohmann::json printInfo;
};

// Each is false with the answer to give in `refusal` (400, or 415 for an
// upload that is not multipart/related, 500 for a spooled body that cannot
// be read back).
bool ReadFolderRequest(const RecordedRequest& request, FolderFields* folder,
                       HttpResponse* refusal);
bool ReadUploadRequest(const RecordedRequest& request, UploadFields* upload,
                       HttpResponse* refusal);
bool ReadExecuteRequest(const RecordedRequest& request,
                        ExecuteFields* execute, HttpResponse* refusal);

}  // namespace skyquill::cloud
