// SPDX-License-Identifier: Apache-2.0
// Bodies of the print service requests, built without a network so that
// every byte can be checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "print/convert_info.h"
#include "print/print_info.h"

namespace SkyquillSdk {

inline constexpr char kUploadBoundary[] = "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";

// `text` as the inside of a JSON string: quote, backslash and control bytes
// escaped, every other byte (UTF-8 or not) unchanged.
std::string JsonEscape(const std::string& text);

// The multipart/related upload body around the file's bytes: the
// description part and the file part's header before them, the closing
// delimiter after. The upload sends the three in turn, the file's bytes from
// the host's own buffer.
std::string UploadBodyHead(const std::string& parentFolderId);
std::string_view UploadBodyTail();

// The same body as one text (head, bytes, tail), in one allocation of the
// exact size.
std::string BuildUploadBody(const uint8_t* data, uint64_t size,
                            const std::string& parentFolderId);

// What the log shows of an upload body: the description part and the file's
// length, never the user's document.
std::string DescribeUploadBody(uint64_t size,
                               const std::string& parentFolderId);

// The folder request's body, members in the order the service expects.
std::string BuildFolderBody();

// Compact execute body with ascending keys. Fails with 1021 and the JSON
// library's message when a text is not valid UTF-8.
int32_t BuildExecuteBody(const ConvertInfo& convertInfo,
                         const PrintInfo& printInfo, const std::string& fileId,
                         std::string& body, std::string& error);

}  // namespace SkyquillSdk
