// SPDX-License-Identifier: Apache-2.0
// Readers of the print service's answers: a response body in, a result code
// and the delivered identifier out. Pure, so they can be tested alone.
#pragma once

#include <cstdint>
#include <string>

namespace SkyquillSdk {

// "filesList"[0]."id". 1022 when not JSON, 1020 when "filesList" is missing
// or not an array; `folderId` is assigned only on 0.
int32_t ReadFolderResponse(const std::string& body, std::string& folderId);

// Top-level "id". 1022 when not JSON, 1020 without "id".
int32_t ReadUploadResponse(const std::string& body, std::string& fileId);

// "task"."id". 1019 when not JSON, 1020 when a member is missing, 1021 with
// the JSON library's message when it raised an error (e.g. a numeric id).
int32_t ReadExecuteResponse(const std::string& body, std::string& taskId,
                            std::string& error);

}  // namespace SkyquillSdk
