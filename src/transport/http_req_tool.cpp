// SPDX-License-Identifier: Apache-2.0
// The print service's request runner: one HTTPS POST per call through the
// system proxy, bytes in and out, the HTTP status left to the caller.
#include "transport/http_req_tool.h"

#include "common/log_record.h"
#include "platform/secure_wipe.h"
#include "transport/curl_support.h"

namespace skyquill::transport {
namespace {

constexpr char kTag[] = "HttpReqTool::PostRequest";
// The whole exchange, upload of a large print file included.
constexpr long kTotalTimeoutS = 2000;
// TLS handshake included: a peer that takes the connection and never speaks
// TLS must not hold an upload for the whole total.
constexpr long kConnectTimeoutS = 10;

}  // namespace

HttpRequest HttpReqTool::DescribeRequest(
    const std::string& url, std::vector<BodyPiece> body,
    const std::vector<std::string>& lines) {
  HttpRequest request;
  request.method = HttpMethod::kPost;
  request.url = url;
  request.headerLines = lines;
  request.body = std::move(body);
  request.trust = Trust::kSystemStore;
  SetProxyOption(request);
  request.connectTimeoutS = kConnectTimeoutS;
  request.totalTimeoutS = kTotalTimeoutS;
  request.maxRedirects = 0;
  request.bodySink = &HttpReqTool::OnWriteData;
  request.headerSink = &HttpReqTool::OnWriteData;
  request.logTag = kTag;
  return request;
}

int32_t HttpReqTool::PostRequest(const std::string& url,
                                 const std::string& body,
                                 const std::vector<std::string>& headerLines,
                                 std::string& responseBody,
                                 std::string& responseHeader) {
  // Counted, so zero bytes inside a print file go out too.
  return PostRequest(url, {BodyPiece{body.data(), body.size()}}, headerLines,
                     responseBody, responseHeader);
}

int32_t HttpReqTool::PostRequest(const std::string& url,
                                 const std::vector<BodyPiece>& body,
                                 const std::vector<std::string>& headerLines,
                                 std::string& responseBody,
                                 std::string& responseHeader) {
  HttpRequest request = DescribeRequest(url, body, headerLines);
  // A copy of the caller's lines, the bearer token's among them.
  const platform::ScopedWipe wipeHeaderLines(request.headerLines);
  return Perform(request, responseBody, responseHeader).code;
}

size_t HttpReqTool::OnWriteData(void* data, size_t size, size_t count,
                                void* target) {
  if (!target || !data) {
    LogInfo("fail init memory", "HttpReqTool::OnWriteData");
  }
  return AppendToText(data, size, count, target);
}

void HttpReqTool::SetProxyOption(HttpRequest& request) {
  request.proxy = ProxyChoice::kSystem;
}

}  // namespace skyquill::transport
