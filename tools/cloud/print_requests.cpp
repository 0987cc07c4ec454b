// SPDX-License-Identifier: Apache-2.0
// The print cloud's request readers. Error bodies never hold a member a
// client could take for success ("id", "filesList", "task").
#include "print_requests.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud_topology.h"
#include "multipart_related.h"

namespace skyquill::cloud {
namespace {

// The description part and the part headers must lie within this many
// first bytes; the closing delimiter within the last `kUploadTailBytes`.
constexpr size_t kUploadHeadBytes = 64 * 1024;
constexpr size_t kUploadTailBytes = 4096;

// Always returns false, so a reader can fill in the answer and leave in one statement.
bool Refuse(HttpResponse* refusal, const std::string& message,
            int status = 400) {
  *refusal = HttpResponse::Error(status, message);
  return false;
}

// The JSON library calls all numbers "number", so integers are told apart here, ahead of the wider
// is_number test. For a 32-bit member, 1.5 is reported as "got number" and 5000000000 as "got
// integer", which points to the range.
std::string TypeName(const nlohmann::json& v) {
  if (v.is_number_integer()) return "integer";
  if (v.is_number()) return "number";
  return v.type_name();
}

enum class Kind { kString, kInt32, kBool, kObject, kNull, kArray };

bool HasKind(const nlohmann::json& v, Kind kind) {
  switch (kind) {
    case Kind::kString:
      return v.is_string();
    case Kind::kInt32:
      // Unsigned values are compared as uint64_t first. Read as int64_t, 18446744073709551615
      // would turn into -1 and pass the range check below. A value such as 1.0 is stored as
      // floating point and refused.
      if (v.is_number_unsigned()) return v.get<uint64_t>() <= INT32_MAX;
      return v.is_number_integer() && v.get<int64_t>() >= INT32_MIN &&
             v.get<int64_t>() <= INT32_MAX;
    case Kind::kBool:
      return v.is_boolean();
    case Kind::kObject:
      return v.is_object();
    case Kind::kNull:
      return v.is_null();
    case Kind::kArray:
      return v.is_array();
  }
  return false;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kString:
      return "a string";
    case Kind::kInt32:
      return "a 32-bit integer";
    case Kind::kBool:
      return "a boolean";
    case Kind::kObject:
      return "an object";
    case Kind::kNull:
      return "null";
    case Kind::kArray:
      return "an array";
  }
  return "?";
}

// Exactly these members with these kinds; `where` prefixes the message.
bool CheckMembers(const nlohmann::json& object,
                  const std::vector<std::pair<const char*, Kind>>& members,
                  const std::string& where, std::string* error) {
  // Without this test an array or a string would be reported as lacking its first member, since
  // find on a non-object finds nothing.
  if (!object.is_object()) {
    *error = where + " must be a JSON object";
    return false;
  }
  std::set<std::string> known;
  for (const auto& [name, kind] : members) {
    known.insert(name);
    // Members are checked in the order of the list, so the message names the first listed one that
    // is missing or of the wrong kind.
    auto it = object.find(name);
    if (it == object.end()) {
      *error = where + ": member \"" + name + "\" missing";
      return false;
    }
    if (!HasKind(*it, kind)) {
      *error = where + ": member \"" + name + "\" must be " + KindName(kind) +
               ", got " + TypeName(*it);
      return false;
    }
  }
  // Extra members are looked for only after all the required ones were found. A client that sends
  // "filename" for "fileName" is therefore told that "fileName" is missing, not that "filename" is
  // unexpected.
  for (const auto& item : object.items()) {
    if (!known.count(item.key())) {
      *error = where + ": unexpected member \"" + item.key() + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReadFolderRequest(const RecordedRequest& request, FolderFields* folder,
                       HttpResponse* refusal) {
  if (!request.Query().empty()) {
    return Refuse(refusal, "the folder request takes no query");
  }
  // The header must match exactly, so "application/json; charset=utf-8" is refused too.
  if (request.Header("Content-Type") != "application/json") {
    return Refuse(refusal,
                  "header Content-Type must be \"application/json\", got \"" +
                      request.Header("Content-Type") + "\"");
  }
  // The last argument turns parse exceptions off; bad JSON yields a discarded value, which is
  // tested next.
  nlohmann::json body = nlohmann::json::parse(request.Body(), nullptr, false);
  if (body.is_discarded()) return Refuse(refusal, "body is not JSON");
  std::string error;
  // Once this passes, each member exists and is a string, so the lookups and string conversions
  // below can neither miss nor throw on a wrong type.
  if (!CheckMembers(body,
                    {{"favorite", Kind::kString},
                     {"fileName", Kind::kString},
                     {"description", Kind::kString},
                     {"mimeType", Kind::kString}},
                    "body", &error)) {
    return Refuse(refusal, error);
  }
  if (body["mimeType"] != kFolderMimeType) {
    return Refuse(refusal, std::string("body: member \"mimeType\" must be \"") +
                               kFolderMimeType + "\"");
  }
  // The flag is sent as text: "true" in quotes passes, while a JSON true has already failed the
  // string check above.
  if (body["favorite"] != "true" && body["favorite"] != "false") {
    return Refuse(refusal,
                  "body: member \"favorite\" must be \"true\" or \"false\"");
  }
  if (body["fileName"].get<std::string>().empty()) {
    return Refuse(refusal, "body: member \"fileName\" is empty");
  }
  // The record is filled only after the last check, so a refused request leaves it as it was.
  folder->fileName = body["fileName"];
  folder->description = body["description"];
  return true;
}

bool ReadUploadRequest(const RecordedRequest& request, UploadFields* upload,
                       HttpResponse* refusal) {
  if (request.Query() != "uploadType=multipart") {
    return Refuse(refusal, "query must be \"uploadType=multipart\"");
  }
  std::string boundary, error;
  if (!MultipartBoundary(request.Header("Content-Type"), &boundary, &error)) {
    return Refuse(refusal, error, 415);
  }
  if (request.Header("Accept") != "application/json") {
    return Refuse(refusal, "header Accept must be \"application/json\"");
  }
  // Only the ends of a spooled body are read: the file part stays on disk.
  std::shared_ptr<const RequestBody> body =
      request.body ? request.body : RequestBody::InMemory({});
  // These strings own the bytes that the views below point into for a spooled body, so they must
  // live until the description has been copied out of `head`.
  std::string headCopy, tailCopy;
  std::string_view head, tail;
  if (!body->Spooled()) {
    // A body in memory needs no reading: both views cover the whole text and overlap completely.
    head = tail = body->Text();
  } else {
    size_t size = body->Size();
    // The minimum keeps size - tailLength from wrapping below zero. A 10000-byte body gives a tail
    // of 4096 bytes from offset 5904; a 1000-byte body gives all 1000 bytes from offset 0.
    size_t tailLength = std::min(size, kUploadTailBytes);
    // A failed read is no mistake of the client's, hence status 500 and not 400.
    if (!body->Read(0, kUploadHeadBytes, &headCopy) ||
        !body->Read(size - tailLength, tailLength, &tailCopy)) {
      return Refuse(refusal, "the spooled upload body cannot be read", 500);
    }
    head = headCopy;
    tail = tailCopy;
  }
  std::vector<MultipartPart> parts;
  // The full size is passed along because the two views alone do not show how far apart they lie
  // in the body. The loop below relies on success meaning two parts.
  if (!ParseMultipartRelatedEnds(head, tail, body->Size(), boundary, 2, &parts,
                                 &error)) {
    return Refuse(refusal, error);
  }
  const char* const kPartTypes[] = {"application/json",
                                    "application/octet-stream"};
  // The order is fixed: description first, file second. Each part must have its Content-Type as
  // the sole header line, spelled exactly so; the message counts parts from 1.
  for (size_t i = 0; i < 2; ++i) {
    const MultipartPart& p = parts[i];
    std::string expected = std::string("Content-Type: ") + kPartTypes[i];
    if (p.headerLines.size() != 1 || p.headerLines[0] != expected) {
      return Refuse(refusal, "multipart body byte offset " +
                                 std::to_string(p.headerOffset) + ": part " +
                                 std::to_string(i + 1) +
                                 " must have the one header line \"" +
                                 expected + "\"");
    }
  }
  // Part offsets count from the start of the body, and `head` starts at byte 0, so they index it
  // directly.
  std::string descriptionText(
      head.substr(parts[0].contentOffset, parts[0].contentLength));
  nlohmann::json description =
      nlohmann::json::parse(descriptionText, nullptr, false);
  if (description.is_discarded()) {
    return Refuse(refusal, "multipart body byte offset " +
                               std::to_string(parts[0].contentOffset) +
                               ": the description part is not JSON");
  }
  // "parents" has to be present and null; leaving it out is refused. The contents of
  // "appProperties" and "properties" are not looked at.
  if (!CheckMembers(description,
                    {{"appProperties", Kind::kObject},
                     {"writerHasCopyPermission", Kind::kBool},
                     {"description", Kind::kString},
                     {"originalFilename", Kind::kString},
                     {"fileName", Kind::kString},
                     {"favorite", Kind::kString},
                     {"properties", Kind::kObject},
                     {"parents", Kind::kNull},
                     {"parentFolder", Kind::kString},
                     {"writersHasSharePermission", Kind::kBool}},
                    "description part", &error)) {
    return Refuse(refusal, error);
  }
  upload->parentFolder = description["parentFolder"];
  upload->fileName = description["fileName"];
  // The caller takes a share in the body instead of a copy of the file part, so the offset and
  // length below stay meaningful for as long as it keeps that pointer.
  upload->body = std::move(body);
  upload->fileOffset = parts[1].contentOffset;
  upload->fileLength = parts[1].contentLength;
  return true;
}

bool ReadExecuteRequest(const RecordedRequest& request,
                        ExecuteFields* execute, HttpResponse* refusal) {
  if (!request.Query().empty()) {
    return Refuse(refusal, "execute takes no query");
  }
  // Absence is tested apart from the value, so that a missing header is named as such instead of
  // showing up below as an empty one that differs from printInfo.sn.
  if (!request.HasHeader("x-ov-print-device-id")) {
    return Refuse(refusal, "header x-ov-print-device-id missing");
  }
  std::string deviceHeader = request.Header("x-ov-print-device-id");
  nlohmann::json body = nlohmann::json::parse(request.Body(), nullptr, false);
  if (body.is_discarded()) return Refuse(refusal, "body is not JSON");
  std::string error;
  // The order of the || chain matters: the nested objects are looked up only after the outer check
  // has proved that they exist and are objects. The first check to fail sets the message.
  if (!CheckMembers(body,
                    {{"convertInfo", Kind::kObject},
                     {"filesList", Kind::kArray},
                     {"printInfo", Kind::kObject}},
                    "body", &error) ||
      !CheckMembers(body["convertInfo"],
                    {{"colorMode", Kind::kString},
                     {"exportType", Kind::kString},
                     {"fitToHeight", Kind::kInt32},
                     {"fitToWidth", Kind::kInt32},
                     {"imageDpi", Kind::kInt32},
                     {"isHorizontal", Kind::kBool},
                     {"paperSize", Kind::kInt32},
                     {"quality", Kind::kInt32},
                     {"range", Kind::kString},
                     {"scale", Kind::kInt32},
                     {"sheetCount", Kind::kInt32},
                     {"sheetIndex", Kind::kInt32},
                     {"showComments", Kind::kBool}},
                    "convertInfo", &error) ||
      !CheckMembers(body["printInfo"],
                    {{"data", Kind::kString},
                     {"prodId", Kind::kString},
                     {"sid", Kind::kString},
                     {"sn", Kind::kString}},
                    "printInfo", &error)) {
    return Refuse(refusal, error);
  }
  const nlohmann::json& list = body["filesList"];
  // This comes before list[0] is touched, so an empty list is refused here and never indexed.
  if (list.size() != 1) {
    return Refuse(refusal, "filesList must hold exactly one element, has " +
                               std::to_string(list.size()));
  }
  // The kind check above covered the array itself, not its elements.
  if (!CheckMembers(list[0], {{"id", Kind::kString}}, "filesList[0]", &error)) {
    return Refuse(refusal, error);
  }
  const nlohmann::json& info = body["printInfo"];
  if (info["sid"] != "printParameter") {
    return Refuse(refusal,
                  "printInfo: member \"sid\" must be \"printParameter\"");
  }
  JobText job;
  // printInfo.data is a string with a text format of its own, so a well-formed JSON body can still
  // be refused here.
  if (!ParseJobText(info["data"], &job, &error)) return Refuse(refusal, error);
  std::string sn = info["sn"];
  // The device is named in the header and in the body, and both must agree exactly. Whether the
  // device exists is left to PrintService::Execute.
  if (deviceHeader != sn) {
    return Refuse(refusal, "header x-ov-print-device-id \"" + deviceHeader +
                               "\" differs from printInfo.sn \"" + sn + "\"");
  }
  execute->sn = std::move(sn);
  execute->prodId = info["prodId"];
  execute->fileId = list[0]["id"];
  execute->job = std::move(job);
  execute->convertInfo = body["convertInfo"];
  execute->printInfo = info;
  return true;
}

}  // namespace skyquill::cloud
