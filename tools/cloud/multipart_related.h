// SPDX-License-Identifier: Apache-2.0
// Strict reader of the upload's multipart/related body: LF line breaks, a
// description part and a file part, nothing after the closing delimiter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skyquill::cloud {

struct MultipartPart {
  std::vector<std::string> headerLines;
  size_t headerOffset = 0;   // byte offset of the part's first header line
  size_t contentOffset = 0;  // byte offset of its content in the body
  size_t contentLength = 0;
};

// The boundary of a "multipart/related" Content-Type value: parameter
// "boundary", quoted or not, blanks around ";" allowed.
bool MultipartBoundary(const std::string& contentType, std::string* boundary,
                       std::string* error);

// Splits `body` into exactly `partCount` parts at "--<boundary>" lines. A
// delimiter line ends with a single LF; the LF before a delimiter belongs to
// it, so a part's content is exactly its bytes. The body must begin with the
// first delimiter and end with "\n--<boundary>--". The last part runs to
// the closing delimiter, so it may hold any bytes, delimiter lines
// included. Errors name the byte offset.
bool ParseMultipartRelated(const std::string& body, const std::string& boundary,
                           size_t partCount, std::vector<MultipartPart>* parts,
                           std::string* error);

// The same reader over a body of `bodySize` bytes known only by its first
// bytes `head` and its last bytes `tail` (each the whole body when it is
// small): the last part's content is never looked at, so a large file part
// can stay where it was spooled. Every part before the last must end within
// `head`; the closing delimiter must lie within `tail`.
bool ParseMultipartRelatedEnds(std::string_view head, std::string_view tail,
                               size_t bodySize, const std::string& boundary,
                               size_t partCount,
                               std::vector<MultipartPart>* parts,
                               std::string* error);

}  // namespace skyquill::cloud
