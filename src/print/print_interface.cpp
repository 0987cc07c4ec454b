// SPDX-License-Identifier: Apache-2.0
// The print cloud's REST client.
#include "print/print_interface.h"

#include <string_view>
#include <utility>
#include <vector>

#include "common/log_record.h"
#include "platform/secure_wipe.h"
#include "print/print_request_body.h"
#include "print/print_response.h"
#include "skyquill/skyquill.h"
#include "skyquill_build_settings.h"
#include "transport/http_req_tool.h"
#include "transport/text_encoding.h"

namespace SkyquillSdk {
namespace {

// Builds and posts the print service's requests and turns the answers into result codes and ids.
// The methods share only the access token and the base URL; folder, file and task ids pass through
// the caller, who hands the id from one step to the next. Each request puts its header lines under
// a ScopedWipe, sends them, logs the answer and, except for cancel, parses it. No lock guards the
// two fields, so they must not be set while another thread is using the object.
constexpr char kUploadTag[] = "SkyquillSdk::PrintInterface::UploadFile";
constexpr char kFolderTag[] = "SkyquillSdk::PrintInterface::CreatePrintFileDir";
constexpr char kExecuteTag[] =
    "SkyquillSdk::PrintInterface::ExecutePrintPrnFile";
constexpr char kCancelTag[] = "SkyquillSdk::PrintInterface::CancelPrint";

// Records carry request and response texts up to their first zero byte.
std::string UpToZero(const std::string& text) {
  return std::string(text.c_str());
}

// Called once the transport has succeeded but before the body is parsed, so an answer that later
// fails to parse is still on record.
void LogResponse(const std::string& header, const std::string& body,
                 const char* tag) {
  skyquill::LogInfo("responseHeader=" +
                        skyquill::AnswerForRecord(UpToZero(header)) +
                        ",responseBody=" +
                        skyquill::AnswerForRecord(UpToZero(body)),
                    tag);
}

// The lines moved in place: a braced list of texts would be copied into the
// vector and leave copies of the bearer token's line behind.
template <typename... Texts>
std::vector<std::string> LinesOf(Texts&&... texts) {
  std::vector<std::string> lines;
  // Room for all lines up front keeps the vector from growing. Growth would move the strings to
  // new storage, and a short one kept inside its string object could leave its bytes in the old
  // block.
  lines.reserve(sizeof...(texts));
  (lines.emplace_back(std::forward<Texts>(texts)), ...);
  return lines;
}

int32_t Post(const std::string& url, const std::string& body,
             const std::vector<std::string>& headerLines,
             std::string& responseBody, std::string& responseHeader) {
  return skyquill::transport::HttpReqTool::PostRequest(
      url, body, headerLines, responseBody, responseHeader);
}

}  // namespace

PrintInterface::PrintInterface() : baseUrl_(SKYQUILL_DEFAULT_PRINT_BASE_URL) {}

PrintInterface::~PrintInterface() {
  skyquill::platform::WipeText(accessToken_);
}

void PrintInterface::SetAccessToken(const std::string& token) {
  // Wiped before the assignment, because a longer token may need a new buffer and the old one
  // would go back to the allocator with the previous token in it.
  skyquill::platform::WipeText(accessToken_);
  accessToken_ = token;
}

// Returns a separate copy that the wipes in this class do not reach; clearing it is up to the
// caller.
std::string PrintInterface::GetAccessToken() const { return accessToken_; }

void PrintInterface::SetBaseUrl(const std::string& url) { baseUrl_ = url; }

std::string PrintInterface::GetBaseUrl() const { return baseUrl_; }

// Makes a fresh text containing the token on every call. Callers pass it straight into LinesOf so
// that it ends up in a vector watched by ScopedWipe; a new caller must do the same. An empty token
// still yields a line.
std::string PrintInterface::AuthorizationLine() const {
  return "Authorization: Bearer " + accessToken_;
}

int PrintInterface::UploadFile(const uint8_t* data, uint64_t size,
                               const std::string& parentFolderId,
                               std::string& fileId) {
  const std::string url =
      GetBaseUrl() + "/print/v1/upload/files?uploadType=multipart";
  std::vector<std::string> headerLines = LinesOf(
      AuthorizationLine(),
      std::string("Content-Type: multipart/related;boundary=") +
          kUploadBoundary,
      "Accept: application/json");
  // Declared after headerLines, so it is destroyed first and wipes the lines while they still
  // exist, on every return below.
  const skyquill::platform::ScopedWipe wipeHeaderLines(headerLines);
  // A null pointer is accepted only with size 0, which sends an empty file part between head and
  // tail.
  if (data == nullptr && size > 0) return skyquill::kPrintTransportFailed;
  const std::string head = UploadBodyHead(parentFolderId);
  const std::string_view tail = UploadBodyTail();
  // Sent from where the bytes are: no copy of a file of hundreds of MiB.
  const std::vector<skyquill::transport::BodyPiece> body = {
      {head.data(), head.size()},
      {reinterpret_cast<const char*>(data), size},
      {tail.data(), tail.size()}};
  // Only whether the sum of the three pieces fits matters here; the value itself is not used
  // further. The check comes before anything is sent.
  uint64_t length = 0;
  if (!skyquill::transport::BodyLength(body, &length)) {
    skyquill::LogError("upload body length does not fit", kUploadTag);
    return skyquill::kPrintTransportFailed;
  }
  skyquill::LogInfo("request body=" + DescribeUploadBody(size, parentFolderId),
                    kUploadTag);

  std::string responseBody;
  std::string responseHeader;
  if (skyquill::transport::HttpReqTool::PostRequest(
          url, body, headerLines, responseBody, responseHeader) != 0) {
    return skyquill::kPrintTransportFailed;
  }
  LogResponse(responseHeader, responseBody, kUploadTag);
  return ReadUploadResponse(responseBody, fileId);
}

int PrintInterface::CreatePrintFileDir(std::string& folderId) {
  const std::string url = GetBaseUrl() + "/print/v1/files";
  std::vector<std::string> headerLines =
      LinesOf("Content-Type: application/json", AuthorizationLine());
  const skyquill::platform::ScopedWipe wipeHeaderLines(headerLines);
  const std::string body = BuildFolderBody();

  std::string responseBody;
  std::string responseHeader;
  if (Post(url, body, headerLines, responseBody, responseHeader) != 0) {
    return skyquill::kPrintTransportFailed;
  }
  LogResponse(responseHeader, responseBody, kFolderTag);
  return ReadFolderResponse(responseBody, folderId);
}

// Builds the body, posts it and reads the task id. A body that cannot be built ends the call
// before any network traffic, with the builder's own code, so callers can tell it from a transport
// failure.
int PrintInterface::ExecutePrintPrnFile(const ConvertInfo& convertInfo,
                                        const PrintInfo& printInfo,
                                        const std::string& fileId,
                                        std::string& taskId) {
  const std::string url = GetBaseUrl() + "/print/v1/files/execute";
  // No Content-Type of its own: the runner's default for a POST body goes out.
  std::vector<std::string> headerLines = LinesOf(
      AuthorizationLine(), "x-ov-print-device-id: " + printInfo.sn);
  const skyquill::platform::ScopedWipe wipeHeaderLines(headerLines);
  std::string body;
  std::string error;
  const int32_t built =
      BuildExecuteBody(convertInfo, printInfo, fileId, body, error);
  if (built != skyquill::kSuccess) {
    skyquill::LogError("json throw an error: " + error, kExecuteTag);
    return built;
  }
  skyquill::LogInfo("request body=" + UpToZero(body), kExecuteTag);

  std::string responseBody;
  std::string responseHeader;
  if (Post(url, body, headerLines, responseBody, responseHeader) != 0) {
    return skyquill::kPrintTransportFailed;
  }
  LogResponse(responseHeader, responseBody, kExecuteTag);

  // Parsed into a local first, so taskId changes only after the answer has been read successfully.
  std::string id;
  const int32_t read = ReadExecuteResponse(responseBody, id, error);
  // Only a JSON read error logs the error text; other failures return their code without a further
  // record.
  if (read == skyquill::kJsonReadError) {
    skyquill::LogError("json throw an error: " + error, kExecuteTag);
  }
  if (read != skyquill::kSuccess) {
    return read;
  }
  taskId = id;
  skyquill::LogInfo("taskId=" + UpToZero(taskId), kExecuteTag);
  return skyquill::kSuccess;
}

// Posts an empty body to the task's path. A transport failure has its own code here,
// kCancelTransportFailed, unlike the kPrintTransportFailed of the other requests.
int PrintInterface::CancelPrint(const std::string& taskId) {
  // One path segment whatever the host passes: "../files/execute", "?" or
  // "#" must not steer the request elsewhere.
  const std::string url = GetBaseUrl() + "/print/v1/tasks/" +
                          skyquill::transport::EncodePathSegment(taskId);
  std::vector<std::string> headerLines =
      LinesOf("Content-Type: application/json", AuthorizationLine());
  const skyquill::platform::ScopedWipe wipeHeaderLines(headerLines);

  std::string responseBody;
  std::string responseHeader;
  if (Post(url, std::string(), headerLines, responseBody, responseHeader) !=
      0) {
    return skyquill::kCancelTransportFailed;
  }
  // Any status and any body count as a completed cancel.
  LogResponse(responseHeader, responseBody, kCancelTag);
  return skyquill::kSuccess;
}

}  // namespace SkyquillSdk
