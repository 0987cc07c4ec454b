// SPDX-License-Identifier: Apache-2.0
// Every malformed request is refused with a status and a message that points
// at the fault: the header, the member or the byte offset.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "cloud_fixture.h"
#include "raw_tls_client.h"

namespace skyquill::test {
namespace {

using Build = std::function<CurlRequest(CloudFixture&)>;

// One malformed request and the refusal it must meet. The request is built by a function because
// its parts, such as a sign-in code, a token or a folder id, exist only once the test's cloud is
// running.
struct Malformed {
  const char* name;
  // May send requests of its own while it prepares the case, for instance to create a folder or
  // upload a file.
  Build build;
  long status;
  // A part of the expected error message, not the whole of it.
  const char* message;
};

void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

// A valid token request with a freshly obtained code. The cases start from it and spoil one thing,
// so the refusal can be put down to that change.
CurlRequest Token(CloudFixture& f) {
  return f.TokenRequest(f.Print(), f.ObtainCode(f.Print()));
}

// Edits the encoded form body as text, so both strings must be written the way they appear on the
// wire.
CurlRequest TokenWith(CloudFixture& f, const std::string& from,
                      const std::string& to) {
  CurlRequest r = Token(f);
  r.body = Replaced(r.body, from, to);
  return r;
}

// Replaces the whole header list and does not add to it: a case has to name each header it wants
// to keep.
CurlRequest TokenHeaders(CloudFixture& f, std::vector<std::string> headers) {
  CurlRequest r = Token(f);
  r.headers = std::move(headers);
  return r;
}

// A valid execute request for a newly uploaded file on device 0, the starting point of the Execute
// cases.
CurlRequest Execute(CloudFixture& f) {
  return f.ExecuteRequest(f.printToken_, f.NewFile(), f.cloud_.Device(0),
                          JobTextFor("{j}", 1, 2));
}

// Works on the serialized JSON. The job text is a string inside it, so quotes meant for the job
// text must be escaped, as ExecuteJobTextQuotedKeys does.
CurlRequest ExecuteWith(CloudFixture& f, const std::string& from,
                        const std::string& to) {
  CurlRequest r = Execute(f);
  r.body = Replaced(r.body, from, to);
  return r;
}

// Creates a real folder first, so that the parent folder is valid and cannot be the reason for a
// refusal.
CurlRequest Upload(CloudFixture& f) {
  return f.UploadRequest(f.printToken_, f.CreateFolder(f.printToken_),
                         "file bytes");
}

CurlRequest UploadWith(CloudFixture& f, const std::string& from,
                       const std::string& to) {
  CurlRequest r = Upload(f);
  r.body = Replaced(r.body, from, to);
  return r;
}

CurlRequest FolderWith(CloudFixture& f, const std::string& from,
                       const std::string& to) {
  CurlRequest r = f.FolderRequest(f.printToken_);
  r.body = Replaced(r.body, from, to);
  return r;
}

// Has to equal the delimiter line that UploadRequest writes, or the replacement in
// UploadCrLfAfterDelimiter would find nothing to change. Its 34 characters fill offsets 0 to 33,
// and the byte offsets expected in the upload cases build on that.
const char kDelimiter[] = "--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";

// Grouped by endpoint, with mostly one deviation from a valid request in each row. Where two
// faults are present, the expected message also fixes which one the cloud reports first.
const Malformed kCases[] = {
    // Token endpoint.
    {"TokenQueryOutOfOrder",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       // Both parameters are present and correct but swapped: the order of the query is part of
       // what is checked.
       r.url = f.OAuth() +
               "/oauth2/v3/token?cversion=win_OvID_4.0.4.001"
               "&client_id=" +
               f.Print().clientId;
       return r;
     },
     400, "query must be \"client_id=...&cversion=...\""},
    {"TokenWrongCversion",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       r.url = Replaced(r.url, "4.0.4.001", "4.0.3.000");
       return r;
     },
     400, "cversion must be \"win_OvID_4.0.4.001\""},
    {"TokenUnknownQueryClient",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       // An unregistered client is answered with 401, unlike the 400 given for a query of the
       // wrong form.
       r.url = Replaced(r.url, f.Print().clientId, "999999999");
       return r;
     },
     401, "client_id \"999999999\" is not registered"},
    {"TokenJsonContentType",
     [](CloudFixture& f) {
       return TokenHeaders(f,
                           {"Content-Type:application/json", "Charset:UTF-8"});
     },
     400, "header Content-Type must be \"application/x-www-form-urlencoded\""},
    {"TokenCharsetMissing",
     [](CloudFixture& f) {
       return TokenHeaders(f,
                           {"Content-Type:application/x-www-form-urlencoded"});
     },
     400, "header Charset missing"},
    {"TokenCharsetFirst",
     [](CloudFixture& f) {
       // Both headers are correct here, and their order alone is wrong.
       return TokenHeaders(
           f,
           {"Charset:UTF-8", "Content-Type:application/x-www-form-urlencoded"});
     },
     400, "header Charset must follow header Content-Type"},
    {"TokenCharsetLatin1",
     [](CloudFixture& f) {
       return TokenHeaders(f, {"Content-Type:application/x-www-form-urlencoded",
                               "Charset:ISO-8859-1"});
     },
     400, "header Charset must be \"UTF-8\""},
    {"TokenFieldsOutOfOrder",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       // Swaps the first two fields. "grant_type=authorization_code" is 29 characters long, so amp
       // is 29 and the code field runs from 30 up to amp2. substr(amp2) keeps the "&" in front of
       // the rest. The body then starts with "code=", hence offset 0 and field 1 in the message.
       size_t amp = r.body.find('&');
       size_t amp2 = r.body.find('&', amp + 1);
       std::string grant = r.body.substr(0, amp);
       std::string code = r.body.substr(amp + 1, amp2 - amp - 1);
       r.body = code + "&" + grant + r.body.substr(amp2);
       return r;
     },
     400, "byte offset 0: field 1 must be \"grant_type\", got \"code\""},
    {"TokenRedirectMissing",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       // Cuts the body off right after the fourth field, so the message speaks of the body ending
       // and not of a wrong field name.
       r.body = r.body.substr(0, r.body.find("&redirect_uri="));
       return r;
     },
     400, "field 5 must be \"redirect_uri\", the body ends"},
    {"TokenExtraField",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       r.body += "&scope=x";
       return r;
     },
     400, "unexpected field \"scope\""},
    {"TokenBadEscape",
     [](CloudFixture& f) { return TokenWith(f, "&code=", "&code=%Z"); }, 400,
     "form body byte offset 35: \"%\" must be followed by two hexadecimal "
     "digits"},
    {"TokenRawBlank",
     [](CloudFixture& f) {
       // "grant_type=" takes 11 bytes and "authorization" 13, so the blank stands at offset 24. By
       // the same count "&code=" starts at 29 and its value at 35, the offset expected in
       // TokenBadEscape.
       return TokenWith(f, "grant_type=authorization_code",
                        "grant_type=authorization code");
     },
     400, "byte offset 24: raw byte 0x20 must be percent-encoded"},
    {"TokenBodyClientDiffers",
     [](CloudFixture& f) {
       // The other client is registered as well, so the refusal comes from the mismatch with the
       // query and not from an unknown id.
       return TokenWith(f, "&client_id=" + f.Print().clientId,
                        "&client_id=" + f.SmartHome().clientId);
     },
     400, "client_id differs from the query's"},
    {"TokenWrongSecret",
     [](CloudFixture& f) {
       // A genuine secret, but that of the other client: it must match the client named in the
       // request.
       return TokenWith(f, "&client_secret=" + f.Print().secret,
                        "&client_secret=" + f.SmartHome().secret);
     },
     401, "client_secret does not match client"},
    {"TokenEmptySecret",
     [](CloudFixture& f) {
       return TokenWith(f, "&client_secret=" + f.Print().secret,
                        "&client_secret=");
     },
     401, "client_secret is empty"},
    {"TokenUnknownCode",
     [](CloudFixture& f) { return f.TokenRequest(f.Print(), "4/forged"); }, 400,
     "code is not known"},
    {"TokenPasswordGrant",
     [](CloudFixture& f) {
       return TokenWith(f, "authorization_code", "password");
     },
     400, "grant_type must be \"authorization_code\""},
    {"TokenGet",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       r.method = "GET";
       return r;
     },
     405, "method GET is not allowed"},
    // Device list.
    {"DevicesNoAuthorization",
     [](CloudFixture& f) {
       // The token "x" does not matter, since the header that carries it is removed. pop_back()
       // relies on Authorization being the last header of DevicesRequest.
       CurlRequest r = f.DevicesRequest("x");
       r.headers.pop_back();
       return r;
     },
     401, "header Authorization missing"},
    {"DevicesBasicAuthorization",
     [](CloudFixture& f) {
       CurlRequest r = f.DevicesRequest("x");
       r.headers.back() = "Authorization:Basic YTpi";
       return r;
     },
     401, "header Authorization must be \"Bearer <token>\""},
    {"DevicesPlainJsonType",
     [](CloudFixture& f) {
       CurlRequest r = f.DevicesRequest(f.cloud_.SmartHomeToken());
       // Relies on Content-Type being the first header. The charset parameter is required, so the
       // plain JSON type is refused.
       r.headers.front() = "Content-Type:application/json";
       return r;
     },
     400, "header Content-Type must be \"application/json;Charset=UTF-8\""},
    {"DevicesPost",
     [](CloudFixture& f) {
       CurlRequest r = f.DevicesRequest(f.cloud_.SmartHomeToken());
       r.method = "POST";
       return r;
     },
     405, "use GET"},
    {"DevicesQuery",
     [](CloudFixture& f) {
       CurlRequest r = f.DevicesRequest(f.cloud_.SmartHomeToken());
       r.url += "?all=1";
       return r;
     },
     400, "takes no query"},
    // Print folder.
    {"FolderWrongMimeType",
     [](CloudFixture& f) {
       return FolderWith(f, "vnd.orvanta-apps.folder", "octet-stream");
     },
     400,
     "member \"mimeType\" must be \"application/vnd.orvanta-apps.folder\""},
    {"FolderWithoutDescription",
     [](CloudFixture& f) {
       // Takes the trailing comma along, so the body stays valid JSON and the refusal names the
       // absent member.
       return FolderWith(f, "\"description\":\"folder\",", "");
     },
     400, "body: member \"description\" missing"},
    {"FolderFavoriteLiteral",
     [](CloudFixture& f) {
       // This member carries its truth value as the string "true"; a JSON literal is refused.
       return FolderWith(f, "\"favorite\":\"true\"", "\"favorite\":true");
     },
     400, "member \"favorite\" must be a string, got boolean"},
    {"FolderExtraMember",
     [](CloudFixture& f) { return FolderWith(f, "{", "{\"size\":1,"); }, 400,
     "unexpected member \"size\""},
    {"FolderNotJson", [](CloudFixture& f) { return FolderWith(f, "}", ""); },
     400, "body is not JSON"},
    {"FolderNoContentType",
     [](CloudFixture& f) {
       CurlRequest r = f.FolderRequest(f.printToken_);
       r.headers.front() = "Content-Type: text/plain";
       return r;
     },
     400, "header Content-Type must be \"application/json\""},
    // Upload.
    {"UploadCrLfAfterDelimiter",
     [](CloudFixture& f) {
       // The line after a delimiter must end in a bare LF. The delimiter fills offsets 0 to 33, so
       // the inserted CR stands at 34.
       return UploadWith(
           f, std::string(kDelimiter) + "\nContent-Type: application/json",
           std::string(kDelimiter) + "\r\nContent-Type: application/json");
     },
     400, "multipart body byte offset 34: CR after a delimiter"},
    {"UploadCrLfInPartHeader",
     [](CloudFixture& f) {
       // The header line starts at 35, after the delimiter and its LF, and is 30 characters long,
       // so the CR stands at 65.
       return UploadWith(f, "Content-Type: application/json\n",
                         "Content-Type: application/json\r\n");
     },
     400, "multipart body byte offset 65: CR before LF"},
    {"UploadNoClosingDelimiter",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       // The closing delimiter is the delimiter followed by "--", and the body ends right there.
       // Without the last two bytes it is an ordinary delimiter and the body never closes.
       r.body.resize(r.body.size() - 2);
       return r;
     },
     400, "body must end with"},
    {"UploadBytesAfterClosing",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       r.body += "\n";
       return r;
     },
     400, "bytes after the closing delimiter"},
    {"UploadPdfFilePart",
     [](CloudFixture& f) {
       return UploadWith(f, "application/octet-stream", "application/pdf");
     },
     400,
     "part 2 must have the one header line \"Content-Type: "
     "application/octet-stream\""},
    {"UploadDescriptionNotJson",
     [](CloudFixture& f) {
       // Drops the closing brace of the description. That part starts at offset 67: its header
       // line ends with the LF at 65 and the empty line is the LF at 66.
       return UploadWith(f, "\"writersHasSharePermission\": true\n}",
                         "\"writersHasSharePermission\": true\n");
     },
     400, "multipart body byte offset 67: the description part is not JSON"},
    {"UploadWithoutParentFolder",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       size_t at = r.body.find("\"parentFolder\"");
       size_t end = r.body.find('\n', at);
       // Removes the whole line, the + 1 taking its LF too. The JSON stays valid because other
       // members follow, so the message names the absent member.
       r.body.erase(at, end - at + 1);
       return r;
     },
     400, "description part: member \"parentFolder\" missing"},
    {"UploadParentsNotNull",
     [](CloudFixture& f) {
       return UploadWith(f, "\"parents\":null", "\"parents\":[]");
     },
     400, "member \"parents\" must be null, got array"},
    {"UploadOtherBoundary",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       // Only the header changes. The body keeps its own delimiter and so no longer begins with
       // the announced one. Index 1 is the Content-Type in the header list of UploadRequest.
       r.headers[1] = "Content-Type: multipart/related;boundary=other";
       return r;
     },
     400, "body must begin with \"--other\""},
    {"UploadFormData",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       // The wrong multipart subtype is answered with 415, while a wrong boundary gets 400.
       r.headers[1] = Replaced(r.headers[1], "related", "form-data");
       return r;
     },
     415, "expected \"multipart/related\", got \"multipart/form-data\""},
    {"UploadNoAccept",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       // Relies on Accept being the last header of UploadRequest.
       r.headers.pop_back();
       return r;
     },
     400, "header Accept must be \"application/json\""},
    {"UploadUnknownFolder",
     [](CloudFixture& f) {
       // Well formed in every respect but the folder id, which was never issued, hence 404 and not
       // 400.
       return f.UploadRequest(f.printToken_, "fld-unknown", "x");
     },
     404, "parentFolder \"fld-unknown\" is not a folder of user alice"},
    {"UploadMediaType",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       r.url = Replaced(r.url, "multipart", "media");
       return r;
     },
     400, "query must be \"uploadType=multipart\""},
    // Execute.
    {"ExecuteNoDeviceHeader",
     [](CloudFixture& f) {
       CurlRequest r = Execute(f);
       r.headers.pop_back();
       return r;
     },
     400, "header x-ov-print-device-id missing"},
    {"ExecuteDeviceHeaderDiffers",
     [](CloudFixture& f) {
       CurlRequest r = Execute(f);
       // The header now names device 1 while the body still names device 0, whose serial number
       // the message quotes.
       r.headers.back() = "x-ov-print-device-id: " + f.cloud_.Device(1).sn;
       return r;
     },
     400, "differs from printInfo.sn \"SN100001\""},
    {"ExecuteUnknownDevice",
     [](CloudFixture& f) {
       TestDevice ghost = f.cloud_.Device(0);
       // Changed in the copy before the request is built, so header and body agree on SN999 and
       // the refusal comes from the device lookup, not from the comparison of the two.
       ghost.sn = "SN999";
       return f.ExecuteRequest(f.printToken_, f.NewFile(), ghost,
                               JobTextFor("j", 0, 0));
     },
     404, "printInfo.sn \"SN999\" is no device of user alice"},
    {"ExecuteProdIdOfOtherDevice",
     [](CloudFixture& f) {
       TestDevice mixed = f.cloud_.Device(0);
       // The serial number of device 0 with the product id of device 1: each exists, but they do
       // not belong together.
       mixed.prodId = f.cloud_.Device(1).prodId;
       return f.ExecuteRequest(f.printToken_, f.NewFile(), mixed,
                               JobTextFor("j", 0, 0));
     },
     400, "printInfo.prodId \"SQ-P200\" is not the prodId of device SN100001"},
    {"ExecuteJobTextWithBlank",
     [](CloudFixture& f) {
       // Offsets count within the job text: "{" is 1 byte, "binding_type" 12, and ":0," 3 more, so
       // the blank stands at 16, where "copies:" must begin.
       return ExecuteWith(f, "binding_type:0,copies", "binding_type:0, copies");
     },
     400, "printInfo.data byte offset 16: expected \"copies:\""},
    {"ExecuteJobReqNotNumber",
     [](CloudFixture& f) { return ExecuteWith(f, "jobReq:1", "jobReq:x"); },
     400, "expected a decimal integer"},
    {"ExecuteJobTextQuotedKeys",
     [](CloudFixture& f) {
       // In the request the quotes are escaped as \", so the JSON itself stays valid and the job
       // text decodes to {"binding_type". The first quote stands at offset 1, right after the
       // brace.
       return ExecuteWith(f, "{binding_type", "{\\\"binding_type\\\"");
     },
     400, "printInfo.data byte offset 1: expected \"binding_type:\""},
    {"ExecuteTwoFiles",
     [](CloudFixture& f) {
       CurlRequest r = Execute(f);
       // Edited as parsed JSON because an element has to be duplicated. Both elements name the
       // same valid file, so their number is the one thing wrong.
       nlohmann::json body = nlohmann::json::parse(r.body);
       body["filesList"].push_back(body["filesList"][0]);
       r.body = body.dump();
       return r;
     },
     400, "filesList must hold exactly one element, has 2"},
    {"ExecuteDpiAsText",
     [](CloudFixture& f) {
       return ExecuteWith(f, "\"imageDpi\":600", "\"imageDpi\":\"600\"");
     },
     400,
     "convertInfo: member \"imageDpi\" must be a 32-bit integer, got string"},
    {"ExecuteFitAsBoolean",
     [](CloudFixture& f) {
       // The value 0 may look like a flag, but the member is an integer and a boolean is refused.
       return ExecuteWith(f, "\"fitToHeight\":0", "\"fitToHeight\":false");
     },
     400, "member \"fitToHeight\" must be a 32-bit integer, got boolean"},
    {"ExecuteNoShowComments",
     [](CloudFixture& f) {
       // Takes the leading comma along to keep the JSON valid.
       return ExecuteWith(f, ",\"showComments\":false", "");
     },
     400, "convertInfo: member \"showComments\" missing"},
    {"ExecuteUnknownFile",
     [](CloudFixture& f) {
       return f.ExecuteRequest(f.printToken_, "fil-unknown", f.cloud_.Device(0),
                               JobTextFor("j", 0, 0));
     },
     404, "filesList[0].id \"fil-unknown\" is not a file of user alice"},
    {"ExecuteOtherSid",
     [](CloudFixture& f) {
       return ExecuteWith(f, "\"printParameter\"", "\"other\"");
     },
     400, "member \"sid\" must be \"printParameter\""},
    {"ExecuteExtraMember",
     [](CloudFixture& f) {
       CurlRequest r = Execute(f);
       // Relies on convertInfo being the first member of the body.
       r.body = Replaced(r.body, "{\"convertInfo\"",
                         "{\"copies\":2,\"convertInfo\"");
       return r;
     },
     400, "body: unexpected member \"copies\""},
    // Cancel.
    {"CancelWithBody",
     [](CloudFixture& f) {
       // The task id is unknown as well, which alone would give the 404 of the next row. The 400
       // shows that the body is checked before the task is looked up.
       CurlRequest r = f.CancelRequest(f.printToken_, "tsk-x");
       r.body = "{}";
       return r;
     },
     400, "the cancel request has an empty body, got 2 bytes"},
    {"CancelUnknownTask",
     [](CloudFixture& f) { return f.CancelRequest(f.printToken_, "tsk-x"); },
     404, "task \"tsk-x\" is not a task of user alice"},
    {"CancelNoContentType",
     [](CloudFixture& f) {
       CurlRequest r = f.CancelRequest(f.printToken_, "tsk-x");
       // curl leaves a header out when nothing follows its colon. As with the body above, this is
       // refused before the unknown task is.
       r.headers.front() = "Content-Type:";
       return r;
     },
     400, "header Content-Type must be \"application/json\""},
    {"CancelWithoutId",
     [](CloudFixture& f) { return f.CancelRequest(f.printToken_, ""); }, 404,
     "no task id in the path"},
    // Request bytes that are not UTF-8 come back as "\xNN", never as an
    // answer that cannot be written (or a dead cloud).
    {"TokenCversionNotUtf8",
     [](CloudFixture& f) {
       // The code need not be real, because the query is refused before the code is looked at. %FF
       // decodes to a single byte that no UTF-8 text can hold, and the message shows it as the
       // four characters \xFF.
       CurlRequest r = f.TokenRequest(f.Print(), "never-issued");
       r.url = Replaced(r.url, "win_OvID_4.0.4.001", "%FF");
       return r;
     },
     400, "cversion must be \"win_OvID_4.0.4.001\", got \"\\xFF\""},
    {"TokenQueryClientKeepsUtf8",
     [](CloudFixture& f) {
       CurlRequest r = Token(f);
       // %C3%A9 is a complete UTF-8 character and comes back unchanged. %E0%80 is not valid, so
       // its two bytes are escaped one by one.
       r.url = Replaced(r.url, f.Print().clientId, "%C3%A9%E0%80");
       return r;
     },
     401, "client_id \"\xC3\xA9\\xE0\\x80\" is not registered"},
    {"TokenFieldNameNotUtf8",
     [](CloudFixture& f) { return TokenWith(f, "grant_type=", "%C0%AF="); },
     400, "field 1 must be \"grant_type\", got \"\\xC0\\xAF\""},
    {"TokenCharsetNotUtf8",
     [](CloudFixture& f) {
       return TokenHeaders(f, {"Content-Type:application/x-www-form-urlencoded",
                               "Charset:UTF-\xFF"});
     },
     400, "header Charset must be \"UTF-8\", got \"UTF-\\xFF\""},
    {"DevicesContentTypeNotUtf8",
     [](CloudFixture& f) {
       CurlRequest r = f.DevicesRequest(f.cloud_.SmartHomeToken());
       // These three bytes would encode the surrogate U+D800, which UTF-8 forbids, so each of them
       // is escaped.
       r.headers.front() = "Content-Type:\xED\xA0\x80";
       return r;
     },
     400, "got \"\\xED\\xA0\\x80\""},
    {"UploadBoundaryNotUtf8",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       // The byte stands in the header alone; the message repeats the announced boundary in its
       // escaped form.
       r.headers[1] = "Content-Type: multipart/related;boundary=\xFF";
       return r;
     },
     400, "body must begin with \"--\\xFF\""},
    {"UploadMediaTypeNotUtf8",
     [](CloudFixture& f) {
       CurlRequest r = Upload(f);
       r.headers[1] = "Content-Type: multipart/\xFE;boundary=b";
       return r;
     },
     415, "got \"multipart/\\xFE\""},
    {"ExecuteDeviceHeaderNotUtf8",
     [](CloudFixture& f) {
       CurlRequest r = Execute(f);
       // The four bytes would encode U+110000, one past the last code point, so they are escaped
       // although they have the shape of a UTF-8 sequence.
       r.headers.back() = "x-ov-print-device-id: SN\xF4\x90\x80\x80";
       return r;
     },
     400, "header x-ov-print-device-id \"SN\\xF4\\x90\\x80\\x80\" differs"},
    // Framing and routing.
    {"ChunkedBody",
     [](CloudFixture& f) {
       CurlRequest r = f.FolderRequest(f.printToken_);
       // Bodies must be framed by their length: the header is refused whatever the body holds.
       r.headers.push_back("Transfer-Encoding: chunked");
       return r;
     },
     400, "header Transfer-Encoding is not accepted"},
    {"UnknownPath",
     [](CloudFixture& f) {
       CurlRequest r = f.FolderRequest(f.printToken_);
       r.url = f.PrintOrigin() + "/print/v2/files";
       return r;
     },
     404, "no endpoint POST /print/v2/files"},
};

// After any refusal the cloud is still up and prints.
void ExpectAPrintSucceeds(CloudFixture& f) {
  // The ASSERTs in this helper return from the helper alone; the calling test goes on but is
  // marked as failed.
  std::string fileId = f.NewFile("after the refusal");
  ASSERT_FALSE(fileId.empty());
  std::string taskId = f.ExecuteTask(f.printToken_, fileId, f.cloud_.Device(0));
  ASSERT_FALSE(taskId.empty());
  cloud::PrintTask task;
  // Success is judged by the final state of the task and not by the answer to the execute request,
  // so the whole path from upload to printing has to work.
  ASSERT_TRUE(f.cloud_->WaitForTask(taskId, std::chrono::seconds(30), &task));
  EXPECT_EQ(task.status, cloud::PrintTask::Status::kPrinted);
}

// The message of an error answer, of either shape.
std::string ErrorMessage(const nlohmann::json& body) {
  // Handles both shapes. In {"error":{"code":400,"message":"m"}} the error is an object and "m" is
  // returned. In {"error":"server_error","error_description":"d"} it is a string, so "d" is
  // returned. If neither is found the result is empty, and the caller's search for the expected
  // text fails.
  if (!body.is_object()) return {};
  if (body.contains("error") && body["error"].is_object()) {
    return body["error"].value("message", "");
  }
  return body.value("error_description", "");
}

// Runs each row of kCases on the fixture, which is handed to the row's build function.
class MalformedRequestTest : public CloudFixture,
                             public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedRequestTest, IsRefusedWithAPointedMessage) {
  const Malformed& c = GetParam();
  CurlRequest request = c.build(*this);
  // Preparing a case can send requests of its own. If one of those failed, the test stops here and
  // does not mistake the result for the refusal under test.
  ASSERT_FALSE(HasFailure());
  CurlResult r = Perform(request);
  // A refusal must be a complete HTTP answer. curl reports CURLE_OK for a 4xx status, while a
  // dropped connection would fail here.
  ASSERT_EQ(r.code, CURLE_OK) << r.error;
  EXPECT_EQ(r.status, c.status) << r.Shown();
  nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << r.Shown();
  std::string message = ErrorMessage(body);
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  // An error answer must never look like a success to the library.
  for (const char* member : {"id", "filesList", "task", "access_token"}) {
    // These members belong to the answers of successful requests, so a caller that looks for one
    // of them must find nothing.
    EXPECT_FALSE(body.contains(member)) << member;
  }
  // The log holds it too, with the status given.
  auto log = cloud_->Requests();
  ASSERT_FALSE(log.empty());
  // The malformed request was the last one sent, so it is the last entry. This must stay ahead of
  // ExpectAPrintSucceeds, which adds requests of its own.
  EXPECT_EQ(log.back().status, c.status);
  ExpectAPrintSucceeds(*this);
}

// The names in the table must be unique, because each becomes part of a test name.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedRequestTest,
                         ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Malformed>& info) {
                           return std::string(info.param.name);
                         });

// Requests only raw bytes can carry, sent to the running cloud as they are.
struct RawCase {
  const char* name;
  cloud::Service service;
  // A std::string and not a C string, because some requests contain zero bytes.
  std::string bytes;
  int status;
  const char* message;
  // The stream cannot be read on after this request: the answer says so.
  bool closes = true;
};

// Keeps the raw request bytes out of failure messages and shows the row's name in their place.
void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

using namespace std::string_literals;

const RawCase kRawCases[] = {
    {"TokenQueryNotUtf8WithoutSignIn", cloud::Service::kOAuth,
     "POST /oauth2/v3/token?client_id=1&cversion=%FF HTTP/1.1\r\n"
     "Host: 127.0.0.11\r\nContent-Length: 0\r\n\r\n",
     400, "got \"\\xFF\"", false},
    {"ZeroByteInMethod", cloud::Service::kPrint,
     "PO\0ST /print/v1/files HTTP/1.1\r\nHost: 127.0.0.13\r\n\r\n"s, 400,
     "method is not a token"},
    {"ZeroByteInHeaderName", cloud::Service::kPrint,
     "POST /print/v1/files HTTP/1.1\r\nHost: 127.0.0.13\r\nX-\0: 1\r\n\r\n"s,
     400, "header line 2: header name holds byte 2 outside the token set"},
    {"ZeroByteAsHeaderName", cloud::Service::kOAuth,
     "POST /oauth2/v3/token HTTP/1.1\r\n\0: 1\r\nHost: 127.0.0.11\r\n\r\n"s,
     400, "header line 1: header name holds byte 0 outside the token set"},
    {"ContentLengthTooLarge", cloud::Service::kPrint,
     "POST /print/v1/files HTTP/1.1\r\nHost: 127.0.0.13\r\n"
     "Content-Length: 1073741825\r\n\r\n",
     400, "body longer than 1073741824 bytes"},
    {"ChunkedBody", cloud::Service::kPrint,
     "POST /print/v1/files HTTP/1.1\r\nHost: 127.0.0.13\r\n"
     "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
     400, "header Transfer-Encoding is not accepted"},
};

// Uses CloudFixture for the running cloud and for the closing print, but sends the request under
// test through RawTlsClient.
class RawRequestTest : public CloudFixture,
                       public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRequestTest, IsRefusedAndTheCloudServesOn) {
  const RawCase& c = GetParam();
  const cloud::TestPki& pki = cloud_.Pki();
  RawTlsClient client;
  std::string error;
  // Trusts caCert, which signs the OAuth and print certificates. A row for the smart-home service
  // would need smartHomeRoot here.
  ASSERT_TRUE(client.Connect(cloud_->Address(c.service),
                             cloud_->Port(c.service), pki.caCert, &error))
      << error;
  // Sent byte for byte. An HTTP library would not let a zero byte in a method or a header name
  // through.
  ASSERT_TRUE(client.Send(c.bytes));
  ASSERT_TRUE(client.ReadAnswer(15000)) << client.Received().size();
  EXPECT_EQ(client.Status(), c.status);
  nlohmann::json body = nlohmann::json::parse(client.Body(), nullptr, false);
  ASSERT_TRUE(body.is_object()) << client.Body();
  std::string message = ErrorMessage(body);
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  // Checked in both directions: the header must be present when the row says the connection closes
  // and absent when it does not. The line breaks on both sides make sure a whole header line is
  // matched.
  EXPECT_EQ(
      client.Received().find("\r\nConnection: close\r\n") != std::string::npos,
      c.closes);
  // Sends ordinary requests after the raw one, showing that the broken request did not take the
  // cloud down.
  ExpectAPrintSucceeds(*this);
}

INSTANTIATE_TEST_SUITE_P(Cases, RawRequestTest, ::testing::ValuesIn(kRawCases),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace skyquill::test
