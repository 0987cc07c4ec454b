// SPDX-License-Identifier: Apache-2.0
// Correct requests of every kind against the in-process cloud.
#include "cloud_fixture.h"

#include "secret_scan.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace skyquill::test {

// Builds well-formed requests for the sign-in, smart-home and print services of the local cloud
// and, in a second layer, sends them and takes the needed value out of the answer. The values
// chain: a code buys a token, a token creates a folder, the folder takes a file, and the file's id
// goes into a print task. The request builders send nothing, so a test can alter a request before
// performing it. The sending helpers record a test failure and return an empty string when the
// answer is not the expected one.
std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  size_t at = text.find(from);
  // A missing text fails the test, since otherwise a request meant to be altered would go out
  // unchanged. When it is there, the first occurrence alone is replaced.
  if (at == std::string::npos) {
    ADD_FAILURE() << "\"" << from << "\" not found";
    return text;
  }
  return text.replace(at, from.size(), to);
}

std::string UploadBody(const std::string& folderId, const std::string& file) {
  // The delimiter is the boundary named in UploadRequest's header with two dashes in front; the
  // last one also gets two dashes behind. Changing the boundary in one place alone would leave the
  // body unreadable as multipart.
  const std::string b = "--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";
  // Two parts follow, the JSON description and then the file bytes as given. Lines end in a bare
  // line feed, and the one after the file belongs to the framing, not to the file.
  return b +
         "\nContent-Type: application/json\n\n{\n"
         "\"appProperties\": {\n\"test1\":\"value1\"\n},\n"
         "\"writerHasCopyPermission\": true,\n"
         "\"description\": \"test_print\",\n"
         "\"originalFilename\": \"test.prn\",\n"
         "\"fileName\":\"test.prn\",\n\"favorite\":\"true\",\n"
         "\"properties\": {\n\"additionalProp1\": \"string1\",\n"
         "\"additionalProp2\": \"string2\",\n"
         "\"additionalProp3\": \"string3\"\n},\n\"parents\":null,\n"
         "\"parentFolder\":\"" +
         folderId + "\",\n\"writersHasSharePermission\": true\n}\n" + b +
         "\nContent-Type: application/octet-stream\n\n" + file + "\n" + b +
         "--";
}

std::string JobTextFor(const std::string& jobId, int jobReq, int jobStatus) {
  // The keys carry no quotes, so this is not JSON and has to travel as a string. For "{job-1}", 3
  // and -2 it ends in jobId:"{job-1}",jobReq:3,jobStatus:-2}.
  return "{binding_type:0,copies:1,duplex_type:0,paperSize:0,paperType:0,"
         "scaling:0,jobId:\"" +
         jobId + "\",jobReq:" + std::to_string(jobReq) +
         ",jobStatus:" + std::to_string(jobStatus) + "}";
}

cloud::RecordedRequest RequestOf(const std::string& target,
                                 std::vector<std::string> headers,
                                 std::string body, const std::string& method) {
  // Filled in by hand without any network, and marked for the print service whatever the target
  // is.
  cloud::RecordedRequest request;
  request.service = cloud::Service::kPrint;
  request.method = method;
  request.target = target;
  request.version = "HTTP/1.1";
  request.headerLines = std::move(headers);
  request.body = cloud::RequestBody::InMemory(std::move(body));
  return request;
}

void CloudFixture::SetUp() {
  // Configure comes before the start, so its settings are in place when the cloud comes up. The
  // token is fetched last, and a failed start leaves it unset.
  Configure();
  ASSERT_TRUE(cloud_.Start());
  printToken_ = cloud_.PrintToken();
}

std::string CloudFixture::OAuth() {
  return cloud_->Origin(cloud::Service::kOAuth);
}
std::string CloudFixture::SmartHomeOrigin() {
  return cloud_->Origin(cloud::Service::kSmartHome);
}
std::string CloudFixture::PrintOrigin() {
  return cloud_->Origin(cloud::Service::kPrint);
}

CurlRequest CloudFixture::AuthorizeRequest(const cloud::CloudClient& client,
                                           const std::string& scope) {
  CurlRequest r;
  r.method = "POST";
  r.url = OAuth() + cloud::kAuthorizePath;
  r.caFile = cloud_.Pki().caCert;
  r.userPassword = cloud_.UserName() + ":" + cloud_.UserPassword();
  r.headers = {"Content-Type: application/x-www-form-urlencoded"};
  // An empty scope argument means the client's own scope. It is percent-encoded because it sits
  // inside a form body.
  r.body = "response_type=code&client_id=" + client.clientId +
           "&scope=" + PercentEncoded(scope.empty() ? client.scope : scope) +
           "&state=s1";
  return r;
}

std::string CloudFixture::ObtainCode(const cloud::CloudClient& client) {
  CurlResult r = Perform(AuthorizeRequest(client));
  std::string location = r.Header("Location");
  size_t at = location.find("code=");
  // The code arrives in the redirect's Location header, so the 302 itself is the success here, not
  // a page behind it.
  if (r.code != CURLE_OK || r.status != 302 || at == std::string::npos) {
    ADD_FAILURE() << "authorize: curl " << r.code << " status " << r.status
                  << " " << r.Shown();
    return {};
  }
  // The 5 is the length of "code=". With code=a%2Fb&state=s1 the ampersand lies 10 after the
  // match, which leaves 5 characters, a%2Fb. Without an ampersand the length becomes huge and
  // substr stops at the end of the text.
  std::string encoded =
      location.substr(at + 5, location.find('&', at) - at - 5);
  std::string code;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // A percent sign counts as an escape only with two characters after it; nearer the end it is
    // copied as it is. For %2F the digits give 47, a slash, and the extra step of 2 with the
    // loop's own passes all three characters.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      code +=
          static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      code += encoded[i];
    }
  }
  return code;
}

CurlRequest CloudFixture::TokenRequest(const cloud::CloudClient& client,
                                       const std::string& code) {
  CurlRequest r;
  r.method = "POST";
  r.url = OAuth() + cloud::kTokenPath + "?client_id=" + client.clientId +
          "&cversion=win_OvID_4.0.4.001";
  r.caFile = cloud_.Pki().caCert;
  r.headers = {"Content-Type:application/x-www-form-urlencoded",
               "Charset:UTF-8"};
  // ObtainCode hands over the decoded code, so it is encoded again here; passing an encoded one
  // would encode it twice. The client id goes into both the address and the form.
  r.body = "grant_type=authorization_code&code=" + PercentEncoded(code) +
           "&client_id=" + client.clientId + "&client_secret=" + client.secret +
           "&redirect_uri=" + PercentEncoded(client.redirectUri);
  return r;
}

std::string CloudFixture::ObtainToken(const cloud::CloudClient& client) {
  std::string code = ObtainCode(client);
  // ObtainCode has already recorded the failure, so nothing is added here.
  if (code.empty()) return {};
  CurlResult r = Perform(TokenRequest(client, code));
  // With false as the last argument, text that is not JSON gives a discarded value instead of an
  // exception. That value is no object, so the check below catches it too.
  nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status != 200 || !answer.is_object() ||
      !answer.contains("access_token")) {
    // No body in the message: it would hold the token.
    ADD_FAILURE() << "token: curl " << r.code << " status " << r.status;
    return {};
  }
  return answer["access_token"];
}

CurlRequest CloudFixture::DevicesRequest(const std::string& token) {
  CurlRequest r;
  // Unlike the other requests here, this one spells out the port after the origin and verifies the
  // server against the smart-home root.
  r.url = SmartHomeOrigin() + ":443" + cloud::kDevicesPath;
  r.caFile = cloud_.Pki().smartHomeRoot;
  r.headers = {"Content-Type:application/json;Charset=UTF-8",
               "Authorization:Bearer " + token};
  return r;
}

CurlRequest CloudFixture::FolderRequest(const std::string& token) {
  CurlRequest r;
  r.method = "POST";
  r.url = PrintOrigin() + cloud::kFolderPath;
  r.caFile = cloud_.Pki().caCert;
  r.headers = {"Content-Type: application/json",
               "Authorization: Bearer " + token};
  r.body =
      "{\"favorite\":\"true\",\"fileName\":\"myPrintShareDir\","
      "\"description\":\"folder\","
      "\"mimeType\":\"application/vnd.orvanta-apps.folder\"}";
  return r;
}

CurlRequest CloudFixture::UploadRequest(const std::string& token,
                                        const std::string& folderId,
                                        const std::string& file) {
  CurlRequest r;
  r.method = "POST";
  r.url = PrintOrigin() + cloud::kUploadTarget;
  r.caFile = cloud_.Pki().caCert;
  r.headers = {"Authorization: Bearer " + token,
               "Content-Type: multipart/related;boundary="
               "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO",
               "Accept: application/json"};
  r.body = UploadBody(folderId, file);
  return r;
}

CurlRequest CloudFixture::ExecuteRequest(const std::string& token,
                                         const std::string& fileId,
                                         const TestDevice& device,
                                         const std::string& jobText) {
  nlohmann::json convert = {
      {"colorMode", "gray"},  {"exportType", "prn"}, {"fitToHeight", 0},
      {"fitToWidth", 0},      {"imageDpi", 600},     {"isHorizontal", false},
      {"paperSize", 0},       {"quality", 100},      {"range", "1-10"},
      {"scale", 100},         {"sheetCount", 1},     {"sheetIndex", 0},
      {"showComments", false}};
  // The inner braces make filesList an array holding one object with the file's id. The job text
  // is stored as a string, so dump escapes its quotes.
  nlohmann::json body = {{"convertInfo", convert},
                         {"filesList", {{{"id", fileId}}}},
                         {"printInfo",
                          {{"data", jobText},
                           {"prodId", device.prodId},
                           {"sid", "printParameter"},
                           {"sn", device.sn}}}};
  CurlRequest r;
  r.method = "POST";
  r.url = PrintOrigin() + cloud::kExecutePath;
  r.caFile = cloud_.Pki().caCert;
  // The serial number goes into this header as well as into printInfo, both from the same device.
  // A test of a mismatch has to change one of them afterwards.
  r.headers = {"Authorization: Bearer " + token,
               "x-ov-print-device-id: " + device.sn};
  r.body = body.dump();
  return r;
}

CurlRequest CloudFixture::CancelRequest(const std::string& token,
                                        const std::string& taskId) {
  CurlRequest r;
  r.method = "POST";
  // The task id is appended to the path as it is, without encoding, and the request gets no body.
  r.url = PrintOrigin() + cloud::kTaskPathPrefix + taskId;
  r.caFile = cloud_.Pki().caCert;
  r.headers = {"Content-Type: application/json",
               "Authorization: Bearer " + token};
  return r;
}

std::string CloudFixture::CreateFolder(const std::string& token) {
  CurlResult r = Perform(FolderRequest(token));
  nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
  // An answer that did not parse contains no key, so it ends in this branch as well.
  if (r.status != 200 || !answer.contains("filesList")) {
    ADD_FAILURE() << "folder: " << r.status << " " << r.Shown();
    return {};
  }
  return answer["filesList"][0]["id"];
}

std::string CloudFixture::UploadFile(const std::string& token,
                                     const std::string& folder,
                                     const std::string& file) {
  CurlResult r = Perform(UploadRequest(token, folder, file));
  nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status != 200 || !answer.contains("id")) {
    ADD_FAILURE() << "upload: " << r.status << " " << r.Shown();
    return {};
  }
  return answer["id"];
}

std::string CloudFixture::ExecuteTask(const std::string& token,
                                      const std::string& fileId,
                                      const TestDevice& device) {
  // The job text is fixed, so tasks made here share the job id {job-1}. A test that needs another
  // id or status calls ExecuteRequest itself.
  CurlResult r = Perform(
      ExecuteRequest(token, fileId, device, JobTextFor("{job-1}", 3, -2)));
  nlohmann::json answer = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status != 200 || !answer.contains("task")) {
    ADD_FAILURE() << "execute: " << r.status << " " << r.Shown();
    return {};
  }
  return answer["task"]["id"];
}

std::string CloudFixture::NewFile(const std::string& bytes) {
  // Every call makes a folder of its own and uses the token from SetUp. If the folder fails, its
  // empty id still goes to the upload, so the folder's failure is the first one recorded.
  return UploadFile(printToken_, CreateFolder(printToken_), bytes);
}

}  // namespace skyquill::test
