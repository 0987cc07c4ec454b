// SPDX-License-Identifier: Apache-2.0
// Bodies of the print service requests.
#include "print/print_request_body.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "json_sdk.h"
#include "skyquill/skyquill.h"

namespace SkyquillSdk {
namespace {

// The description part up to the folder identifier; its spacing differs from
// line to line on purpose, the service's parser is sensitive to it.
constexpr char kDescriptionHead[] =
    "--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO\n"
    "Content-Type: application/json\n"
    "\n"
    "{\n"
    "\"appProperties\": {\n"
    "\"test1\":\"value1\"\n"
    "},\n"
    "\"writerHasCopyPermission\": true,\n"
    "\"description\": \"test_print\",\n"
    "\"originalFilename\": \"test.prn\",\n"
    "\"fileName\":\"test.prn\",\n"
    "\"favorite\":\"true\",\n"
    "\"properties\": {\n"
    "\"additionalProp1\": \"string1\",\n"
    "\"additionalProp2\": \"string2\",\n"
    "\"additionalProp3\": \"string3\"\n"
    "},\n"
    "\"parents\":null,\n"
    "\"parentFolder\":\"";

// The first quote closes the parentFolder string that kDescriptionHead leaves open. The empty last
// line ends the file part's header, so the file's bytes must follow directly. The boundary spelled
// out here must stay equal to kUploadBoundary.
constexpr char kDescriptionTail[] =
    "\",\n"
    "\"writersHasSharePermission\": true\n"
    "}\n"
    "--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO\n"
    "Content-Type: application/octet-stream\n"
    "\n";

// The leading line break parts the delimiter from the file's last byte; the two dashes at the end
// mark the end of a multipart body.
constexpr char kClosingDelimiter[] = "\n--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO--";

// Leaves out the terminating zero, which sizeof on these arrays would count.
constexpr size_t Length(const char* text) {
  return std::char_traits<char>::length(text);
}

// Null means only that no two-character form exists: byte 0x01 gives null and still needs the
// six-character form, so callers test for control bytes next. Both callers rely on every other
// result being exactly two characters long.
const char* ShortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

// Has to follow the same cases as AppendEscaped, since its result sizes the buffers. The three
// bytes a, quote and 0x01 give 1 + 2 + 6 = 9.
size_t EscapedLength(const std::string& text) {
  size_t length = 0;
  for (unsigned char c : text) {
    if (ShortEscape(c) != nullptr) {
      length += 2;
    } else if (c < 0x20) {
      length += 6;
    } else {
      length += 1;
    }
  }
  return length;
}

void AppendEscaped(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  // Has to be unsigned: as negative signed values, UTF-8 bytes from 0x80 up would pass the control
  // byte test and index kHex out of range.
  for (unsigned char c : text) {
    if (const char* shortForm = ShortEscape(c)) {
      out.append(shortForm, 2);
    } else if (c < 0x20) {
      const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unicode, sizeof(unicode));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  out.reserve(EscapedLength(text));
  AppendEscaped(out, text);
  return out;
}

std::string UploadBodyHead(const std::string& parentFolderId) {
  std::string head;
  head.reserve(Length(kDescriptionHead) + EscapedLength(parentFolderId) +
               Length(kDescriptionTail));
  head.append(kDescriptionHead, Length(kDescriptionHead));
  // Escaping keeps a quote in the identifier from ending the JSON string early.
  AppendEscaped(head, parentFolderId);
  head.append(kDescriptionTail, Length(kDescriptionTail));
  return head;
}

std::string_view UploadBodyTail() {
  // The view refers to a constant, so it stays valid after the return.
  return std::string_view(kClosingDelimiter, Length(kClosingDelimiter));
}

std::string BuildUploadBody(const uint8_t* data, uint64_t size,
                            const std::string& parentFolderId) {
  const std::string head = UploadBodyHead(parentFolderId);
  const std::string_view tail = UploadBodyTail();
  std::string body;
  body.reserve(head.size() + size + tail.size());
  body.append(head);
  // With size 0, data is not touched and may be null.
  if (size > 0) {
    body.append(reinterpret_cast<const char*>(data), size);
  }
  body.append(tail.data(), tail.size());
  return body;
}

// Has to keep the order of parts used by BuildUploadBody; a size of 1234 shows as <1234 bytes of
// print data>.
std::string DescribeUploadBody(uint64_t size,
                               const std::string& parentFolderId) {
  std::string text;
  text.append(kDescriptionHead, Length(kDescriptionHead));
  AppendEscaped(text, parentFolderId);
  text.append(kDescriptionTail, Length(kDescriptionTail));
  text += "<" + std::to_string(size) + " bytes of print data>";
  text.append(kClosingDelimiter, Length(kClosingDelimiter));
  return text;
}

std::string BuildFolderBody() {
  std::string body;
  JsonSdk json;
  json.AddStringPairsToJsonString(body, {"favorite", "true"});
  json.AddStringPairsToJsonString(body, {"fileName", "myPrintShareDir"});
  json.AddStringPairsToJsonString(body, {"description", "folder"});
  json.AddStringPairsToJsonString(
      body, {"mimeType", "application/vnd.orvanta-apps.folder"});
  return body;
}

int32_t BuildExecuteBody(const ConvertInfo& convertInfo,
                         const PrintInfo& printInfo, const std::string& fileId,
                         std::string& body, std::string& error) {
  try {
    nlohmann::json request;
    request["convertInfo"] = convertInfo;
    nlohmann::json file = nlohmann::json::object();
    file["id"] = fileId;
    request["filesList"] = nlohmann::json::array();
    request["filesList"].push_back(std::move(file));
    request["printInfo"] = printInfo;
    // Assigned only once dump() has succeeded, so a failure leaves the caller's body as it was.
    // The keys come out sorted because nlohmann::json orders its objects by key, whatever the
    // order of assignment above.
    body = request.dump();
    return skyquill::kSuccess;
  } catch (const std::exception& e) {
    // dump() refuses text that is not valid UTF-8; nothing is sent then.
    error = e.what();
    return skyquill::kJsonReadError;
  }
}

}  // namespace SkyquillSdk
