// SPDX-License-Identifier: Apache-2.0
// The authorization-code exchange's token POST and the credential file
// reader behind its client secret.
#include "account/get_access_token_request.h"

#include <atomic>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/block_cipher.h"
#include "common/ascii_text.h"
#include "common/log_record.h"
#include "de_files.h"
#include "common/exe_relative_path.h"
#include "discovery/skyquill_xml_config.h"
#include "ov_xml_document.h"
#include "platform/exe_path.h"
#include "platform/file_info.h"
#include "platform/private_file.h"
#include "platform/secure_wipe.h"
#include "skyquill/skyquill.h"
#include "transport/http_request.h"
#include "transport/text_encoding.h"

namespace skyquill::account {
namespace {

// Builds and sends the POST that trades an authorization code for an access token, and reads the
// answer. The client secret comes from an encrypted file: GetSecretByKey has ReadEncryptedFile
// load it and DecryptBuffer decrypt it, then looks up one XML element. InitHttpRequestUrl and
// InitPostData supply the URL and form that a caller passes to PerformPost, and ParseTokenAnswer
// sorts the response body into token, no token or unreadable. The instances hold no data, but a
// process-wide flag carries the outcome of one POST into the next. The remaining helpers strip
// cookies and quoted input from text meant for the log.
constexpr const char kClientVersion[] = "win_OvID_4.0.4.001";
// Same path as the smart-home entry in CredentialSetFor; the two have to change together.
constexpr const wchar_t kDefaultCredentialFile[] =
    L"config\\local_config\\code_to_at.dat";
// The IV is the 16 bytes at 100 to 115, inside the 256-byte header.
constexpr size_t kIvOffset = 100;
constexpr size_t kCiphertextOffset = 256;

using File = std::unique_ptr<FILE, decltype(&std::fclose)>;

// Whether the process's last token attempt failed, so that the next one
// opens its own connection.
std::atomic<bool> g_lastAttemptFailed{false};

// Overwrites the contents but keeps the length. The check matters because data() of an empty
// vector may be null.
void Wipe(std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) platform::SecureWipe(bytes.data(), bytes.size());
}

}  // namespace

// InitPostData calls this twice, once for the log and once for the wire, so both texts keep the
// same layout. A secret "a&b" goes out as "a%26b".
std::string TokenRequestBody(const std::string& clientId,
                             const std::string& clientSecret,
                             const std::string& code,
                             const std::string& redirectUri) {
  using transport::UrlEncode;
  // The secret and the identifier are encoded too: raw, a secret holding
  // "&", "=" or "+" would corrupt the form.
  return "grant_type=authorization_code&code=" + UrlEncode(code) +
         "&client_id=" + UrlEncode(clientId) +
         "&client_secret=" + UrlEncode(clientSecret) +
         "&redirect_uri=" + UrlEncode(redirectUri);
}

// Walks the header line by line and copies each line unchanged unless it is a Set-Cookie line,
// matched in any letter case.
std::string HeaderTextForLog(const std::string& header) {
  static constexpr std::string_view kSetCookie = "set-cookie:";
  std::string text;
  text.reserve(header.size());
  size_t begin = 0;
  while (begin < header.size()) {
    const size_t newline = header.find('\n', begin);
    // A last line without a newline ends at the end of the text, so the loop still advances and
    // stops.
    const size_t end =
        newline == std::string::npos ? header.size() : newline + 1;
    const std::string_view line(header.data() + begin, end - begin);
    if (StartsWithIgnoreCase(line, kSetCookie)) {
      // The name as sent, the value gone, the line ending kept.
      text.append(line.substr(0, kSetCookie.size()));
      text.append(" <redacted>");
      // Finds where the line ending starts. In "Set-Cookie: a=b\r\n" the last other character is
      // at 14, so the ending is copied from 15. The header name itself guarantees a match.
      const size_t ending = line.find_last_not_of("\r\n") + 1;
      text.append(line.substr(ending));
    } else {
      text.append(line);
    }
    begin = end;
  }
  return text;
}

// Cuts at the parser's "; last read:" marker; a message without it, such as a type error, is
// returned whole.
std::string ParserMessageWithoutInput(const std::string& message) {
  const size_t quoted = message.find("; last read:");
  return quoted == std::string::npos ? message : message.substr(0, quoted);
}

TokenAnswer ParseTokenAnswer(const std::string& body) {
  TokenAnswer answer;
  try {
    const nlohmann::json document = nlohmann::json::parse(body);
    if (document.is_object() && document.contains("access_token")) {
      // Throws when the value is not a string, so {"access_token":5} ends in the catch below as
      // kUnreadable, while {"error":"x"} takes the else branch.
      answer.token = document.at("access_token").get<std::string>();
      answer.kind = TokenAnswer::kToken;
    } else {
      answer.kind = TokenAnswer::kNoToken;
    }
  } catch (const nlohmann::json::exception& e) {
    answer.kind = TokenAnswer::kUnreadable;
    answer.token.clear();
    answer.error = ParserMessageWithoutInput(e.what());
  }
  return answer;
}

std::string GetAccessTokenRequest::InitHttpRequestUrl(
    const std::string& clientId) {
  std::string host;
  std::string url;
  // Only a 0 result fills the URL; otherwise it stays empty, which is how the caller learns of the
  // failure.
  if (discovery::SkyquillXmlConfig::GetInstance()->GetOauthHostUrl(host) == 0) {
    url = host + "/oauth2/v3/token?client_id=" + clientId +
          "&cversion=" + kClientVersion;
  }
  LogInfo("request url: " + url, "GetAccessTokenRequest::InitHttpRequestUrl");
  return url;
}

std::string GetAccessTokenRequest::InitPostData(
    const std::string& clientId, const std::string& clientSecret,
    const std::string& code, const std::string& redirectUri) {
  // Code and secret are left blank here, so neither reaches the log.
  LogInfo(
      "request postData: " + TokenRequestBody(clientId, "", "", redirectUri),
      "GetAccessTokenRequest::InitPostData");
  return TokenRequestBody(clientId, clientSecret, code, redirectUri);
}

std::string GetAccessTokenRequest::GetSecretByKey(
    const std::string& elementName, const std::wstring& fileName) {
  std::wstring path;
  if (!discovery::GetExeRelativePath(
          fileName.empty() ? kDefaultCredentialFile : fileName, path)) {
    return {};
  }
  std::string text = ReadEncryptedFile(path);
  if (text.empty()) return {};
  OvXMLDocument document;
  const OvXmlError parsed = document.Parse(text);
  // Wiped before the parse result is checked, so the early returns below leave no decrypted text
  // in this buffer.
  platform::WipeText(text);
  if (parsed != 0) return {};
  const OvXmlElement root = document.RootElement();
  if (root.IsElementNull()) return {};
  const OvXmlElement secret = root.FirstNode(elementName);
  if (secret.IsElementNull()) return {};
  return secret.Value();
}

std::string GetAccessTokenRequest::ReadEncryptedFile(const std::wstring& path) {
  if (path.empty() || !DE::FileExists(path)) return {};
  const std::string narrowPath = transport::WideToNarrow(path);
  const uint32_t size = transport::GetFileSizeByPath(narrowPath);
  // The lower bound guarantees DecryptBuffer a full header and one cipher block; the upper bound
  // limits the allocation below.
  if (size < kMinCredentialFileSize || size > kMaxCredentialFileSize) return {};

  File file(std::fopen(narrowPath.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  std::vector<uint8_t> image(size, 0);
  if (std::fread(image.data(), 1, image.size(), file.get()) == 0) return {};
  file.reset();

  std::vector<uint8_t> plaintext;
  const bool decrypted = DecryptBuffer(image.data(), image.size(), plaintext);
  // Comes before the result check so that the file image is wiped on failure too.
  Wipe(image);
  if (!decrypted) return {};
  std::string text(plaintext.begin(), plaintext.end());
  Wipe(plaintext);
  return text;
}

bool GetAccessTokenRequest::DecryptBuffer(const uint8_t* image, size_t count,
                                          std::vector<uint8_t>& plaintext) {
  if (image == nullptr || count < kMinCredentialFileSize) return false;
  const uint8_t* iv = image + kIvOffset;
  // Cannot wrap, since count is at least 272. A 272-byte image leaves 16 bytes, one block; a
  // 280-byte image leaves 24, which CbcDecrypt rejects as no whole number of blocks.
  const size_t size = count - kCiphertextOffset;
  std::vector<uint8_t> out(size, 0);
  size_t length = 0;
  if (CbcDecrypt(iv, image + kCiphertextOffset, size, out.data(), &length) !=
      0) {
    // CbcDecrypt writes the earlier blocks before it checks the pad, so a failed call can leave
    // plaintext here.
    Wipe(out);
    return false;
  }
  // Drops the pad: 32 cipher bytes with a pad of 5 leave 27. The caller's vector is touched only
  // after success.
  out.resize(length);
  plaintext.swap(out);
  return true;
}

int32_t GetAccessTokenRequest::PerformPost(
    const std::string& url, const std::string& body,
    const std::vector<std::string>& headerLines, std::string& responseBody,
    std::string& responseHeader, long connectTimeoutS, long totalTimeoutS) {
  transport::HttpRequest request =
      DescribePost(url, body, headerLines, connectTimeoutS, totalTimeoutS);
  // A retry must not ride on the connection whose answer failed.
  request.freshConnection = g_lastAttemptFailed.load();
  // The jar holds the session cookie: private before libcurl writes it,
  // which keeps the mode of the file it replaces.
  if (!request.cookieFile.empty() &&
      !platform::MakeOwnerOnlyFile(request.cookieFile)) {
    LogError("cookie file " + request.cookieFile + " could not be made private",
             "GetAccessTokenRequest::PerformPost");
  }
  const transport::HttpOutcome outcome =
      transport::Perform(request, responseBody, responseHeader);
  // A transport error outranks the HTTP status. Only 200 becomes 0, so 204 or 404 is returned as
  // it is and counts as a failure.
  const int32_t result =
      outcome.code != 0 ? outcome.code
      : outcome.status == 200 ? 0
                              : static_cast<int32_t>(outcome.status);
  // Shared by all instances, so the next POST from any of them sees this outcome; a success clears
  // it.
  g_lastAttemptFailed = result != 0;
  return result;
}

transport::HttpRequest GetAccessTokenRequest::DescribePost(
    const std::string& url, const std::string& body,
    const std::vector<std::string>& headerLines, long connectTimeoutS,
    long totalTimeoutS) {
  transport::HttpRequest request;
  request.method = transport::HttpMethod::kPost;
  request.url = url;
  request.headerLines = headerLines;
  // Points into the caller's string rather than copying it, which is why the body has to stay
  // alive and unchanged until the request has been performed.
  request.body = {transport::BodyPiece{body.data(), body.size()}};
  SetProxyOption(request);
  SetCurlOptions(request, connectTimeoutS, totalTimeoutS);
  return request;
}

void GetAccessTokenRequest::SetProxyOption(transport::HttpRequest& request) {
  request.proxy = transport::ProxyChoice::kSystem;
}

void GetAccessTokenRequest::SetCurlOptions(transport::HttpRequest& request,
                                           long connectTimeoutS,
                                           long totalTimeoutS) {
  // Body and headers use the same appending callback; Perform receives a separate string for each.
  request.bodySink = &OnAppend;
  request.headerSink = &OnAppend;
  request.anyHttpAuth = true;
  request.cookieFile = DE::GetUserAppdataFullFile("\\log\\cookie_cur.txt");
  // The body carries the code and the client secret: a redirect may move it
  // within the endpoint's own origin, never to another one.
  request.maxRedirects = 1;
  request.sameOriginRedirectsOnly = true;
  request.autoReferer = true;
  request.tls12OrLater = true;
  request.trust = transport::Trust::kCaFile;
  request.caFile = GetCAPath();
  request.connectTimeoutS = connectTimeoutS;
  request.totalTimeoutS = totalTimeoutS;
  request.logTag = "GetAccessTokenRequest::PerformPost";
}

std::string GetAccessTokenRequest::GetCAPath() {
  const std::string directory = discovery::GetHostExeDirA();
  const std::string path =
      platform::JoinPath(directory, "\\config\\cacert.pem");
  // An unknown host directory, a missing file and a directory of that name all count as no bundle.
  platform::FileAttributes attributes;
  if (directory.empty() || !platform::GetFileAttributes(path, &attributes) ||
      attributes.isDirectory) {
    LogError("ca file " + path + " does not exist",
             "GetAccessTokenRequest::GetCAPath");
    return {};
  }
  return path;
}

// Static, so that its address fits the plain function pointers set in SetCurlOptions.
size_t GetAccessTokenRequest::OnAppend(void* data, size_t size, size_t count,
                                       void* target) {
  return transport::AppendToText(data, size, count, target);
}

}  // namespace skyquill::account
