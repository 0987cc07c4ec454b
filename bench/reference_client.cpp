// SPDX-License-Identifier: Apache-2.0
// The reference client: each request's bytes as the library sends them
// (header lines in the library's order, bodies from the independently
// written expected texts), over libcurl's easy interface.
#include "reference_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "expected_wire.h"
#include "secret_scan.h"

namespace skyquill::bench {
namespace {

// Signs in to an account service, looks up a printer and prints through a cloud API, with every
// request going through Perform. SignIn has RequestCode obtain a code from a redirect and then
// trades it for a token; FindPrinter and Print take tokens as arguments. Print chains three
// requests, handing the folder id to the upload and the file id to the execute request. All
// requests but the authorization one share handle_, and with it its open connections. When one of
// these steps returns false, failure_ holds the reason. The configuration can be turned into JSON
// and back.
constexpr char kBoundary[] = "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";
constexpr char kFolderBody[] =
    R"({"favorite":"true","fileName":"myPrintShareDir",)"
    R"("description":"folder",)"
    R"("mimeType":"application/vnd.orvanta-apps.folder"})";

// Collects both bodies and headers, which libcurl may deliver in many calls. A return value other
// than the number of bytes offered would make it abort the transfer.
size_t AppendText(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// The upload body in three pieces; only the two small texts are copied.
struct PieceReader {
  std::string head;
  // Not owned: the buffer must stay valid and unchanged until the transfer is over.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string tail;
  // The position in head, data and tail taken as one run of Total() bytes.
  uint64_t offset = 0;

  uint64_t Total() const { return head.size() + size + tail.size(); }

  size_t Read(char* out, size_t room) {
    size_t done = 0;
    // Each pass copies from one piece only, so a call that crosses a border takes several. With a
    // head of 10 bytes, data of 5 and a tail of 3, a room of 12 is filled with 10 and then 2; the
    // next call copies 3 and 3, and the one after returns 0, which tells libcurl that the body has
    // ended.
    while (done < room && offset < Total()) {
      const char* from = nullptr;
      uint64_t available = 0;
      if (offset < head.size()) {
        from = head.data() + offset;
        available = head.size() - offset;
      } else if (offset < head.size() + size) {
        const uint64_t at = offset - head.size();
        from = reinterpret_cast<const char*>(data) + at;
        available = size - at;
      } else {
        const uint64_t at = offset - head.size() - size;
        from = tail.data() + at;
        available = tail.size() - at;
      }
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(available, room - done));
      std::memcpy(out + done, from, n);
      done += n;
      offset += n;
    }
    return done;
  }
};

size_t ReadPieces(char* out, size_t size, size_t count, void* reader) {
  return static_cast<PieceReader*>(reader)->Read(out, size * count);
}

// Lets libcurl rewind the body when it has to send it again, for example after a reused connection
// turned out to be closed.
int SeekPieces(void* reader, curl_off_t offset, int origin) {
  auto* pieces = static_cast<PieceReader*>(reader);
  // Only positions counted from the start are taken, up to and including Total(), where the next
  // read returns 0.
  if (origin != SEEK_SET || offset < 0 ||
      static_cast<uint64_t>(offset) > pieces->Total()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  pieces->offset = static_cast<uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The account service's form encoding (it keeps "-._~"), not the library's.
std::string FormEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters twice: isalnum is undefined for negative values, and the shift below
  // must give an index from 0 to 15. Byte 0xE9 becomes "%E9", and a space becomes "%20", not '+'.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Returns the decoded value of the first parameter with this name: for "cb?state=7&code=a%2Fb" and
// "code" it is "a/b". A missing parameter and an empty one both give an empty string.
std::string QueryValue(const std::string& location, const std::string& name) {
  const size_t query = location.find('?');
  if (query == std::string::npos) return {};
  const std::string key = name + "=";
  size_t at = query + 1;
  while (at < location.size()) {
    size_t stop = location.find('&', at);
    if (stop == std::string::npos) stop = location.size();
    // Compared only where a parameter begins and with the '=' included, so "code" matches neither
    // "xcode=1" nor "codes=1".
    if (location.compare(at, key.size(), key) == 0) {
      std::string value = location.substr(at + key.size(),
                                          stop - at - key.size());
      std::string decoded;
      for (size_t i = 0; i < value.size(); ++i) {
        // A '%' with fewer than two characters after it is copied as it stands, and a '+' is not
        // turned into a space.
        if (value[i] == '%' && i + 2 < value.size()) {
          decoded += static_cast<char>(
              std::stoi(value.substr(i + 1, 2), nullptr, 16));
          // Skips the two digits; the loop's own step then moves on to the next character.
          i += 2;
        } else {
          decoded += value[i];
        }
      }
      return decoded;
    }
    at = stop + 1;
  }
  return {};
}

// The name must be given in lower case, because only the key found in the headers is lowered. The
// first matching line wins.
std::string HeaderValue(const std::string& headers, const std::string& name) {
  size_t start = 0;
  while (start < headers.size()) {
    size_t stop = headers.find('\n', start);
    if (stop == std::string::npos) stop = headers.size();
    std::string line = headers.substr(start, stop - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    // A status line such as "HTTP/1.1 302 Found" has no colon and is passed over here.
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      std::transform(key.begin(), key.end(), key.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (key == name) {
        // Leading spaces are dropped and trailing ones stay; a value of spaces alone counts as
        // empty.
        const size_t value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
      }
    }
    start = stop + 1;
  }
  return {};
}

}  // namespace

// What Perform needs for one request. With post false neither kind of body is sent; otherwise
// pieces, when set, takes precedence over body. The pieces are borrowed, so they must outlive the
// call.
struct ReferenceClient::Request {
  std::string what;  // for the failure text
  std::string url;
  bool post = true;
  std::vector<std::string> headerLines;
  std::string body;            // a small body, or
  PieceReader* pieces = nullptr;  // a streamed one
  std::string caFile;          // empty: the system store
  bool cookies = false;
  std::string user, password;  // HTTP Basic, the authorization request only
};

// The keys must stay the same as those ReferenceConfigFromJson reads, which treats a missing one
// as failure. The password and the client secrets are included as they are.
nlohmann::json ReferenceConfigToJson(const ReferenceConfig& c) {
  auto client = [](const ReferenceOAuthClient& o) {
    return nlohmann::json{{"clientId", o.clientId},
                          {"secret", o.secret},
                          {"redirectUri", o.redirectUri},
                          {"scope", o.scope}};
  };
  return {{"user", c.user},
          {"password", c.password},
          {"oauthOrigin", c.oauthOrigin},
          {"smartHomeOrigin", c.smartHomeOrigin},
          {"printOrigin", c.printOrigin},
          {"oauthCaFile", c.oauthCaFile},
          {"smartHomeCaFile", c.smartHomeCaFile},
          {"cookieFile", c.cookieFile},
          {"printClient", client(c.printClient)},
          {"smartHomeClient", client(c.smartHomeClient)},
          {"prodId", c.prodId},
          {"sn", c.sn}};
}

bool ReferenceConfigFromJson(const nlohmann::json& j, ReferenceConfig* c) {
  if (!j.is_object()) return false;
  // Both a missing key and a value that is not a string throw a type derived from this exception.
  // Fields are assigned one by one, so after a false return *c may be partly overwritten.
  try {
    auto client = [](const nlohmann::json& o) {
      return ReferenceOAuthClient{
          o.at("clientId").get<std::string>(), o.at("secret").get<std::string>(),
          o.at("redirectUri").get<std::string>(),
          o.at("scope").get<std::string>()};
    };
    c->user = j.at("user").get<std::string>();
    c->password = j.at("password").get<std::string>();
    c->oauthOrigin = j.at("oauthOrigin").get<std::string>();
    c->smartHomeOrigin = j.at("smartHomeOrigin").get<std::string>();
    c->printOrigin = j.at("printOrigin").get<std::string>();
    c->oauthCaFile = j.at("oauthCaFile").get<std::string>();
    c->smartHomeCaFile = j.at("smartHomeCaFile").get<std::string>();
    c->cookieFile = j.at("cookieFile").get<std::string>();
    c->printClient = client(j.at("printClient"));
    c->smartHomeClient = client(j.at("smartHomeClient"));
    c->prodId = j.at("prodId").get<std::string>();
    c->sn = j.at("sn").get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

ReferenceClient::ReferenceClient(ReferenceConfig config)
    : config_(std::move(config)), handle_(curl_easy_init(), &curl_easy_cleanup) {}

ReferenceClient::~ReferenceClient() = default;

// Sends one request and appends the answer to *response, which therefore has to come in empty.
// True means only that an HTTP answer arrived; whether its status and body are good is for the
// caller to judge.
bool ReferenceClient::Perform(CURL* h, const Request& request,
                              Response* response) {
  // The constructor cannot report that curl_easy_init failed, so a null handle surfaces here, at
  // the first request.
  if (h == nullptr) {
    failure_ = request.what + ": no libcurl handle";
    return false;
  }
  // Reset keeps the handle's open connections, TLS sessions and cookies.
  curl_easy_reset(h);
  // libcurl does not copy this list, so it has to live until the transfer below has ended.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      nullptr, &curl_slist_free_all);
  std::vector<std::string> lines = request.headerLines;
  // As the library: no "Expect: 100-continue" before a large body.
  if (request.post) lines.push_back("Expect:");
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // A failed append leaves the old list intact, and headers still owns and frees it.
    if (grown == nullptr) {
      failure_ = request.what + ": out of memory";
      return false;
    }
    // After the first line, append returns the same head pointer it was given. Without the
    // release, reset would free the list that it is about to hold.
    headers.release();
    headers.reset(grown);
  }
  CURLcode set = CURLE_OK;
  // Keeps the first error only, so the options can be set in a row and checked once before
  // anything is sent.
  auto option = [&set](CURLcode result) {
    if (set == CURLE_OK) set = result;
  };
  option(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
  option(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
  option(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1));
  // This sets the lowest version accepted; a newer one may still be negotiated.
  option(curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2));
  // Keeps libcurl from using signals for its timeouts, which is not sound in a process with
  // several threads.
  option(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // An empty string also overrides proxy settings from the environment, which would otherwise
  // apply.
  option(curl_easy_setopt(h, CURLOPT_PROXY, ""));
  // Ten minutes for the whole transfer, connecting included.
  option(curl_easy_setopt(h, CURLOPT_TIMEOUT, 600L));
  if (!request.caFile.empty()) {
    option(curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str()));
  }
  if (headers) option(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  if (request.cookies) {
    // Naming a file here also turns on the handle's cookie handling; a file that does not exist
    // yet is no error.
    option(curl_easy_setopt(h, CURLOPT_COOKIEFILE, config_.cookieFile.c_str()));
    option(curl_easy_setopt(h, CURLOPT_COOKIEJAR, config_.cookieFile.c_str()));
  }
  if (!request.user.empty()) {
    option(curl_easy_setopt(h, CURLOPT_HTTPAUTH,
                            static_cast<long>(CURLAUTH_BASIC)));
    option(curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str()));
    option(curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str()));
  }
  if (!request.post) {
    option(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  } else if (request.pieces != nullptr) {
    // Starts from the first byte even if the reader has been used before.
    request.pieces->offset = 0;
    option(curl_easy_setopt(h, CURLOPT_POST, 1L));
    // The length is given up front, so the body goes out with a Content-Length rather than in
    // chunks.
    option(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(request.pieces->Total())));
    option(curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadPieces));
    option(curl_easy_setopt(h, CURLOPT_READDATA, request.pieces));
    option(curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &SeekPieces));
    option(curl_easy_setopt(h, CURLOPT_SEEKDATA, request.pieces));
  } else {
    option(curl_easy_setopt(h, CURLOPT_POST, 1L));
    option(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(request.body.size())));
    // libcurl keeps only the pointer, so request.body must stay unchanged until the transfer ends.
    // Where no header line names a Content-Type, as in the authorization and execute requests,
    // libcurl adds application/x-www-form-urlencoded by itself.
    option(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data()));
  }
  option(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendText));
  option(curl_easy_setopt(h, CURLOPT_WRITEDATA, &response->body));
  option(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &AppendText));
  option(curl_easy_setopt(h, CURLOPT_HEADERDATA, &response->headers));
  if (set != CURLE_OK) {
    failure_ = request.what + ": option refused: " + curl_easy_strerror(set);
    return false;
  }
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) {
    failure_ = request.what + ": libcurl " + std::to_string(result) + " " +
               curl_easy_strerror(result);
    return false;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response->status);
  return true;
}

bool ReferenceClient::RequestCode(const ReferenceOAuthClient& client,
                                  std::string* code) {
  std::random_device device;
  // Two 32-bit numbers of eight hex digits each, plus the terminating null, fill the 17 characters
  // exactly. Being plain hex, the text needs no encoding in the form body.
  char state[17];
  std::snprintf(state, sizeof state, "%08x%08x", device(), device());
  Request request;
  request.what = "authorization request";
  request.url = config_.oauthOrigin + "/oauth2/v3/authorize";
  request.body = "response_type=code&client_id=" +
                 FormEncode(client.clientId) +
                 "&scope=" + FormEncode(client.scope) +
                 "&state=" + state;
  request.caFile = config_.oauthCaFile;
  request.user = config_.user;
  request.password = config_.password;
  // The account service opens a new connection for every code.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> fresh(
      curl_easy_init(), &curl_easy_cleanup);
  Response response;
  if (!Perform(fresh.get(), request, &response)) return false;
  // Perform does not ask libcurl to follow redirects, so the 302 itself comes back, with the code
  // and the state in its Location.
  const std::string location = HeaderValue(response.headers, "location");
  *code = QueryValue(location, "code");
  // The state has to return unchanged, which ties this answer to the request just sent.
  if (response.status != 302 || code->empty() ||
      QueryValue(location, "state") != state) {
    // Only the status is named, so a text saying 302 means that the code was missing or the state
    // differed.
    failure_ = request.what + ": status " + std::to_string(response.status);
    return false;
  }
  return true;
}

bool ReferenceClient::SignIn(const ReferenceOAuthClient& client,
                             std::string* token) {
  std::string code;
  if (!RequestCode(client, &code)) return false;
  Request request;
  request.what = "token request";
  request.url = config_.oauthOrigin + "/oauth2/v3/token?client_id=" +
                client.clientId + "&cversion=win_OvID_4.0.4.001";
  // libcurl sends these lines as written, so the spacing after the colon, which differs between
  // requests, reaches the wire.
  request.headerLines = {"Content-Type:application/x-www-form-urlencoded",
                         "Charset:UTF-8"};
  // Every value encoded, as the library sends it.
  request.body = "grant_type=authorization_code&code=" +
                 test::PercentEncoded(code) +
                 "&client_id=" + test::PercentEncoded(client.clientId) +
                 "&client_secret=" + test::PercentEncoded(client.secret) +
                 "&redirect_uri=" + test::PercentEncoded(client.redirectUri);
  request.caFile = config_.oauthCaFile;
  request.cookies = true;
  Response response;
  if (!Perform(handle_.get(), request, &response)) return false;
  // With exceptions off, a body that is not JSON gives a discarded value, which fails the
  // is_object test below.
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  // The type is checked first because get would throw on a token that is not a string.
  if (response.status != 200 || !answer.is_object() ||
      !answer.contains("access_token") || !answer["access_token"].is_string()) {
    failure_ = request.what + ": status " + std::to_string(response.status);
    return false;
  }
  *token = answer["access_token"].get<std::string>();
  return true;
}

bool ReferenceClient::FindPrinter(const std::string& smartHomeToken) {
  Request request;
  request.what = "device list";
  // The port is added here, so smartHomeOrigin must come without one.
  request.url = config_.smartHomeOrigin + ":443/smart-life/v3/devices";
  request.post = false;
  request.headerLines = {"Content-Type:application/json;Charset=UTF-8",
                         "Authorization:Bearer " + smartHomeToken};
  request.caFile = config_.smartHomeCaFile;
  Response response;
  if (!Perform(handle_.get(), request, &response)) return false;
  const auto devices = nlohmann::json::parse(response.body, nullptr, false);
  if (response.status == 200 && devices.is_array()) {
    for (const auto& device : devices) {
      // Entries of another shape are skipped rather than failing the search. Only prodId decides;
      // the configured sn is not compared.
      if (device.is_object() && device.contains("devInfo") &&
          device["devInfo"].is_object() &&
          device["devInfo"].value("prodId", "") == config_.prodId) {
        return true;
      }
    }
  }
  // With status 200 this means that the body was no array or that no entry had the wanted prodId.
  failure_ = request.what + ": status " + std::to_string(response.status) +
             ", printer not found";
  return false;
}

bool ReferenceClient::CreateFolder(const std::string& printToken,
                                   std::string* folderId) {
  Request request;
  request.what = "folder request";
  request.url = config_.printOrigin + "/print/v1/files";
  request.headerLines = {"Content-Type: application/json",
                         "Authorization: Bearer " + printToken};
  request.body = kFolderBody;
  Response response;
  if (!Perform(handle_.get(), request, &response)) return false;
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  // Each level is checked before it is entered, because indexing a const JSON value by a missing
  // key or position is undefined. The status does not decide here: an answer counts as good when
  // its first entry has an id.
  if (answer.is_object() && answer.contains("filesList") &&
      answer["filesList"].is_array() && !answer["filesList"].empty() &&
      answer["filesList"][0].is_object()) {
    *folderId = answer["filesList"][0].value("id", "");
    // A missing id arrives as the empty default and is treated as a failure.
    if (!folderId->empty()) return true;
  }
  failure_ = request.what + ": status " + std::to_string(response.status);
  return false;
}

bool ReferenceClient::Upload(const std::string& printToken,
                             const std::string& folderId, const uint8_t* data,
                             size_t size, std::string* fileId) {
  // Lives on this stack frame, which is long enough because Perform returns only after the
  // transfer has ended.
  PieceReader pieces;
  pieces.head = test::kExpectedUploadHead;
  // The head text must contain this four-character mark: without it find returns npos and replace
  // throws. The id is inserted without any escaping.
  pieces.head.replace(pieces.head.find("@ID@"), 4, folderId);
  pieces.data = data;
  pieces.size = size;
  pieces.tail = test::kExpectedUploadTail;
  Request request;
  request.what = "upload request";
  request.url =
      config_.printOrigin + "/print/v1/upload/files?uploadType=multipart";
  // The boundary named here must be the one that separates the parts in the head and tail texts,
  // or the server cannot split the body.
  request.headerLines = {
      "Authorization: Bearer " + printToken,
      std::string("Content-Type: multipart/related;boundary=") + kBoundary,
      "Accept: application/json"};
  request.pieces = &pieces;
  Response response;
  if (!Perform(handle_.get(), request, &response)) return false;
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  if (answer.is_object() && answer.contains("id") && answer["id"].is_string()) {
    *fileId = answer["id"].get<std::string>();
    return true;
  }
  failure_ = request.what + ": status " + std::to_string(response.status);
  return false;
}

bool ReferenceClient::Execute(const std::string& printToken,
                              const std::string& fileId,
                              const std::string& jobId, std::string* taskId) {
  Request request;
  request.what = "execute request";
  request.url = config_.printOrigin + "/print/v1/files/execute";
  // The serial value from sn goes out twice, in this header and in the body.
  request.headerLines = {"Authorization: Bearer " + printToken,
                         "x-ov-print-device-id: " + config_.sn};
  request.body = test::ExpectedExecuteBody(fileId, jobId, 0, 0, config_.prodId,
                                           config_.sn);
  Response response;
  if (!Perform(handle_.get(), request, &response)) return false;
  const auto answer = nlohmann::json::parse(response.body, nullptr, false);
  // As in CreateFolder, the id in the body decides and not the status, which serves only for the
  // failure text.
  if (answer.is_object() && answer.contains("task") &&
      answer["task"].is_object() && answer["task"].contains("id") &&
      answer["task"]["id"].is_string()) {
    *taskId = answer["task"]["id"].get<std::string>();
    return true;
  }
  failure_ = request.what + ": status " + std::to_string(response.status);
  return false;
}

bool ReferenceClient::Print(const std::string& printToken,
                            const std::string& jobId, const uint8_t* data,
                            size_t size, std::string* taskId) {
  std::string folderId, fileId;
  // The chain stops at the first step that fails, so failure_ keeps that step's reason and *taskId
  // is written only when all three succeed.
  return CreateFolder(printToken, &folderId) &&
         Upload(printToken, folderId, data, size, &fileId) &&
         Execute(printToken, fileId, jobId, taskId);
}

std::string ReferenceJobId() {
  static const char kHex[] = "0123456789ABCDEF";
  std::random_device device;
  std::string id = "{";
  for (int i = 0; i < 32; ++i) {
    // Dashes before digits 8, 12, 16 and 20 give groups of 8, 4, 4, 4 and 12, which with the
    // braces makes 38 characters.
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    // Each digit takes the low four bits of its own draw, so all 32 are random and no version
    // digit is set.
    id += kHex[device() & 0x0F];
  }
  return id + "}";
}

}  // namespace skyquill::bench
