// SPDX-License-Identifier: Apache-2.0
// The local cloud accepts what the library sends and keeps its promises:
// tokens bound to client and scope, codes single use, prints byte for byte,
// cancel before printing, and a request log of the exact bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cloud_fixture.h"
#include "secret_scan.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

using cloud::Endpoint;
using cloud::PrintTask;
using cloud::Service;
using nlohmann::json;

// Drives a local cloud server with curl requests and checks its HTTP answers against its own view
// of what happened. A typical test gets a token or code from the fixture, builds a request,
// performs it, and compares the answer with what cloud_ reports: issued codes and tokens, tasks,
// stored file bytes and the request log. Later requests depend on earlier ones, since a file needs
// a folder, a task needs a file and a token needs a code. Malformed JSON parses to a discarded
// value instead of throwing, so tests check for an object or array where a bad body would
// otherwise confuse later lines.
json Parse(const std::string& text) {
  return json::parse(text, nullptr, false);
}

class ServicesTest : public CloudFixture {};

TEST_F(ServicesTest, SignInGivesEachClientATokenOfItsScope) {
  for (const cloud::CloudClient* client : {&Print(), &SmartHome()}) {
    SCOPED_TRACE(client->clientId);
    CurlResult auth = Perform(AuthorizeRequest(*client));
    ASSERT_EQ(auth.status, 302);
    std::string location = auth.Header("Location");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the redirect must begin with the registered URI followed directly by the code.
    EXPECT_EQ(location.rfind(client->redirectUri + "?code=", 0), 0u);
    EXPECT_NE(location.find("&state=s1"), std::string::npos);

    // The code is taken from the server's list, not cut out of the redirect. The last entry
    // belongs to this round because its sign-in has just finished.
    std::string code = cloud_->IssuedCodes().back();
    CurlResult token = Perform(TokenRequest(*client, code));
    ASSERT_EQ(token.status, 200);
    EXPECT_EQ(token.Header("Cache-Control"), "no-store");
    json answer = Parse(token.body);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["token_type"], "Bearer");
    EXPECT_EQ(answer["expires_in"], 3600);
    EXPECT_EQ(answer["scope"], client->scope);
    auto issued = cloud_->IssuedTokens().back();
    // EXPECT_EQ would print both tokens when they differ, so the comparison goes through
    // SameSecret.
    EXPECT_TRUE(SameSecret(answer["access_token"], issued.token));
    EXPECT_EQ(issued.user, "alice");
    EXPECT_EQ(issued.clientId, client->clientId);
    EXPECT_EQ(issued.scope, client->scope);
  }
}

TEST_F(ServicesTest, DeviceListAnswersTheUsersDevicesInOrder) {
  std::string token = ObtainToken(SmartHome());
  ASSERT_FALSE(token.empty());
  CurlResult r = Perform(DevicesRequest(token));
  ASSERT_EQ(r.code, CURLE_OK) << r.error;
  ASSERT_EQ(r.status, 200) << r.Shown();
  json devices = Parse(r.body);
  ASSERT_TRUE(devices.is_array());
  // Fixes the length first, so the loop compares the whole list and an extra device cannot pass
  // unnoticed.
  ASSERT_EQ(devices.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(devices[i]["devId"], cloud_.Device(i).devId);
    EXPECT_EQ(devices[i]["devInfo"]["prodId"], cloud_.Device(i).prodId);
    EXPECT_EQ(devices[i]["devInfo"]["sn"], cloud_.Device(i).sn);
  }
}

TEST_F(ServicesTest, PrintsUploadedFilesByteForByteWithTheirParameters) {
  // File content shaped like multipart delimiter lines, one after a bare LF and a closing one
  // after CRLF. It must come back as plain file bytes.
  std::string delimiterInside =
      "a\n--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO\nb\r\n--OP8XTaXZ0UZs-"
      "Sjlefcj2OWskqXWwVQO--\n";
  std::string large(1 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) {
    // The pattern starts 0, 16, 32, 49. Each byte differs from its neighbour by 16 or 17 modulo
    // 256, so swapped or shifted bytes show up, which a file of equal bytes would hide.
    large[i] = static_cast<char>((i * 131) >> 3);
  }
  // The explicit length of 8 keeps the bytes after the embedded zero; without it the string would
  // end after "%PDF". The empty file is a case of its own and must still be stored and printed.
  const std::string files[] = {std::string("%PDF\0\x01\xff\n", 8), "",
                               delimiterInside, large};
  std::string folder = CreateFolder(printToken_);
  ASSERT_FALSE(folder.empty());
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE("file " + std::to_string(i));
    std::string fileId = UploadFile(printToken_, folder, files[i]);
    ASSERT_FALSE(fileId.empty());
    EXPECT_EQ(cloud_->FileBytes(fileId), files[i]);

    // Files 0 and 2 go to the first device, 1 and 3 to the second, so the check of the output
    // folder below covers both serial numbers.
    TestDevice device = cloud_.Device(i % 2);
    std::string taskId = ExecuteTask(printToken_, fileId, device);
    ASSERT_FALSE(taskId.empty());
    PrintTask task;
    // The wait has to come before the output files are read, and it fills in the task whose paths
    // are used below.
    ASSERT_TRUE(cloud_->WaitForTask(taskId, std::chrono::seconds(10), &task));
    EXPECT_EQ(task.status, PrintTask::Status::kPrinted);
    std::string dir = cloud_.PrintOutputDir() + "/" + device.sn + "/";
    EXPECT_EQ(task.prnPath, dir + taskId + ".prn");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would dump up to a megabyte of binary data on
    // a mismatch.
    EXPECT_TRUE(ReadFileBytes(task.prnPath) == files[i]);
    // The log still has the upload byte for byte, large or not.
    auto uploads = cloud_->RequestsTo(Service::kPrint, "/print/v1/upload/");
    // The log grows with each round of the loop, so the last upload is the one that belongs to
    // this file.
    ASSERT_FALSE(uploads.empty());
    EXPECT_TRUE(uploads.back().Body() == UploadBody(folder, files[i]));

    json record = Parse(ReadFileBytes(dir + taskId + ".json"));
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["status"], "printed");
    EXPECT_EQ(record["fileId"], fileId);
    EXPECT_EQ(record["size"], files[i].size());
    EXPECT_EQ(record["convertInfo"]["imageDpi"], 600);
    // The job appears twice in the record: here as the text that was sent, and below under "job"
    // as an object with its values parsed out.
    EXPECT_EQ(record["printInfo"]["data"], JobTextFor("{job-1}", 3, -2));
    EXPECT_EQ(record["job"],
              json({{"jobId", "{job-1}"}, {"jobReq", 3}, {"jobStatus", -2}}));
  }
}

TEST_F(ServicesTest, RequestLogKeepsHeaderOrderAndBodyBytes) {
  CurlRequest request = FolderRequest(printToken_);
  // Both headers are put at the front, so the one inserted second ends up first. X-First has no
  // space after its colon, which shows that the log keeps header lines as sent and does not
  // rebuild them.
  request.headers.insert(request.headers.begin(), "X-Second: 2");
  request.headers.insert(request.headers.begin(), "X-First:1");
  ASSERT_EQ(Perform(request).status, 200);
  CurlRequest upload =
      UploadRequest(printToken_, "no-such-folder", std::string("\0\r\n", 3));
  // The answer is ignored on purpose. The folder does not exist, and the log must hold the refused
  // request with its status and full body too.
  Perform(upload);

  auto log = cloud_->Requests(Service::kPrint);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/print/v1/files");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(log[0].Body(), request.body);
  // libcurl's own lines come first, then ours in the order we gave them.
  std::vector<std::string> ours;
  for (const auto& line : log[0].headerLines) {
    // Keeps the lines set by the test and drops those libcurl adds, such as Host, whose number and
    // order are not under test.
    if (line.rfind("X-", 0) == 0 || line.rfind("Content-Type", 0) == 0) {
      ours.push_back(line);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"X-First:1", "X-Second: 2",
                                            "Content-Type: application/json"}));
  EXPECT_EQ(log[1].target, "/print/v1/upload/files?uploadType=multipart");
  EXPECT_EQ(log[1].status, 404);
  EXPECT_TRUE(log[1].Body() == upload.body);
  // Both targets begin with this text, yet it finds neither: without a final slash a path does not
  // match what lies below it. With the slash it finds both requests, and "/print/v1/files" finds
  // one, not the upload.
  EXPECT_TRUE(cloud_->RequestsTo(Service::kPrint, "/print/v1").empty());
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/").size(), 2u);
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size(), 1u);
}

TEST_F(ServicesTest, CodesAreSingleUseAndBoundToClientRedirectAndTime) {
  struct Case {
    const char* name;
    std::function<CurlRequest(const std::string& code)> exchange;
    // How far the server's clock is moved between issuing the code and exchanging it.
    std::chrono::seconds age;
    long status;
    std::string message;  // empty: success
  };
  // The two ages lie on either side of the code's lifetime: 299 seconds is accepted and 301
  // refused. The exact limit between them is not pinned down here.
  const Case cases[] = {
      {"fresh", [&](const std::string& c) { return TokenRequest(Print(), c); },
       std::chrono::seconds(0), 200, ""},
      {"just in time",
       [&](const std::string& c) { return TokenRequest(Print(), c); },
       std::chrono::seconds(299), 200, ""},
      {"expired",
       [&](const std::string& c) { return TokenRequest(Print(), c); },
       std::chrono::seconds(301), 400, "code expired"},
      {"other client",
       [&](const std::string& c) { return TokenRequest(SmartHome(), c); },
       std::chrono::seconds(0), 400, "issued to another client"},
      {"other redirect",
       [&](const std::string& c) {
         // Changes a copy, so that client id and secret stay valid and the redirect URI is the one
         // thing that differs from the sign-in.
         cloud::CloudClient changed = Print();
         changed.redirectUri = "lumo://other";
         return TokenRequest(changed, c);
       },
       std::chrono::seconds(0), 400, "redirect_uri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a code of its own, because a successful exchange uses it up. Clock moves add
    // up over the cases, but a code's age counts from its own issue, so earlier moves do not
    // matter.
    std::string code = ObtainCode(Print());
    ASSERT_FALSE(code.empty());
    cloud_->AdvanceClock(c.age);
    CurlResult r = Perform(c.exchange(code));
    EXPECT_EQ(r.status, c.status);
    if (c.status != 200) {
      json answer = Parse(r.body);
      EXPECT_EQ(answer["error"], "invalid_grant");
      EXPECT_NE(answer.value("error_description", "").find(c.message),
                std::string::npos)
          << r.Shown();
      // The refusal must not repeat the code it was given.
      EXPECT_TRUE(ContainsNoSecret(r.body, {code}, "error body"));
    } else {
      // The second exchange of the same code is refused.
      CurlResult again = Perform(c.exchange(code));
      EXPECT_EQ(again.status, 400);
      EXPECT_NE(again.body.find("already exchanged"), std::string::npos);
    }
  }
}

TEST_F(ServicesTest, AuthorizationChecksUserAndRegisteredScope) {
  // A scope the print client is not registered for; user and client are otherwise right, so the
  // refusal concerns the scope.
  CurlRequest wrongScope = AuthorizeRequest(Print(), cloud::kDomoraScope);
  CurlResult r = Perform(wrongScope);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Parse(r.body)["error"], "invalid_scope");

  CurlRequest wrongPassword = AuthorizeRequest(Print());
  wrongPassword.userPassword = "alice:guess";
  r = Perform(wrongPassword);
  EXPECT_EQ(r.status, 401);
  EXPECT_FALSE(r.Header("WWW-Authenticate").empty());
  // Checked after both attempts, so neither the wrong scope nor the wrong password may have
  // produced a code.
  EXPECT_TRUE(cloud_->IssuedCodes().empty());
}

TEST_F(ServicesTest, ChosenCodeTravelsPercentEncodedAndDecodesEitherWay) {
  // Slash, plus and equals sign all need escaping in a query or form. An unescaped plus in form
  // data would be read as a space.
  const std::string code = "4/a+b=c";
  cloud_->SetNextAuthorizationCode(code);
  CurlResult auth = Perform(AuthorizeRequest(Print()));
  ASSERT_EQ(auth.status, 302);
  // The trailing ampersand makes sure the whole encoded value is matched, not just its beginning.
  EXPECT_NE(auth.Header("Location").find("code=4%2Fa%2Bb%3Dc&"),
            std::string::npos);
  // Lower-case escapes are standard too.
  CurlRequest request = TokenRequest(Print(), code);
  std::string upper = "code=4%2Fa%2Bb%3Dc";
  // Must hold before the replacement below, since replace throws when it is given npos as a
  // position.
  ASSERT_NE(request.body.find(upper), std::string::npos);
  request.body.replace(request.body.find(upper), upper.size(),
                       "code=4%2fa%2bb%3dc");
  EXPECT_EQ(Perform(request).status, 200);
}

TEST_F(ServicesTest, ServicesRefuseTokensOfTheWrongScopeOrAge) {
  std::string homeToken = cloud_.SmartHomeToken();
  std::string printToken = printToken_;
  struct Case {
    const char* name;
    std::function<CurlRequest()> request;
    std::string message;
  };
  const Case cases[] = {
      {"smart-home token at the print cloud",
       [&] { return FolderRequest(homeToken); }, "not of scope"},
      {"print token at the device list",
       [&] { return DevicesRequest(printToken); }, "not of scope"},
      {"unknown token", [&] { return FolderRequest("sq.forged"); },
       "not known"},
      {"empty token", [&] { return DevicesRequest(""); }, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurlResult r = Perform(c.request());
    EXPECT_EQ(r.status, 401);
    // The header is the same for each case; the reason for the refusal is found in the body alone.
    EXPECT_EQ(r.Header("WWW-Authenticate"), "Bearer error=\"invalid_token\"");
    EXPECT_NE(r.body.find(c.message), std::string::npos) << r.Shown();
    EXPECT_TRUE(ContainsNoSecret(r.body, {homeToken, printToken}, "body"));
  }
  // Comes after the loop because the clock stays moved: done earlier, it would expire the good
  // tokens and change the reasons expected above. Moving it by the full 3600 seconds of expires_in
  // is enough for a refusal.
  cloud_->AdvanceClock(std::chrono::seconds(3600));
  CurlResult expired = Perform(FolderRequest(printToken));
  EXPECT_EQ(expired.status, 401);
  EXPECT_NE(expired.body.find("expired"), std::string::npos);
}

// Prints the test holds back until it releases them, so nothing races a
// print delay.
class HeldPrintTest : public CloudFixture {
 protected:
  // Adds a second user who owns nothing, so the tests can tell a refusal for ownership from one
  // for a bad token.
  void Configure() override {
    cloud::CloudUser bob;
    bob.name = "bob";
    bob.password = "bob-password";
    cloud_.State().users.push_back(bob);
  }

  // Injects the fault before the execute request that is to take it up, and returns the id of the
  // task left queued. Callers check the id, since ASSERT macros cannot be used in a function that
  // returns a value.
  std::string HeldTask() {
    cloud_->InjectFault(Endpoint::kExecute, cloud::Fault::HoldPrint());
    std::string folder = CreateFolder(printToken_);
    std::string fileId = UploadFile(printToken_, folder, "bytes");
    return ExecuteTask(printToken_, fileId, cloud_.Device(0));
  }
};

TEST_F(HeldPrintTest, CancelBeforePrintingLeavesOnlyACancelledRecord) {
  std::string taskId = HeldTask();
  ASSERT_FALSE(taskId.empty());
  ASSERT_EQ(cloud_->Task(taskId)->status, PrintTask::Status::kQueued);
  CurlResult r = Perform(CancelRequest(printToken_, taskId));
  ASSERT_EQ(r.status, 200) << r.Shown();
  EXPECT_EQ(Parse(r.body)["task"]["status"], "cancelled");
  // A cancelled task is no longer held: releasing it prints nothing.
  EXPECT_FALSE(cloud_->ReleasePrint(taskId));
  PrintTask task = *cloud_->Task(taskId);
  EXPECT_EQ(task.status, PrintTask::Status::kCancelled);
  // The task already carries the path of its output although nothing was written there. Its record
  // file, read next, does exist.
  EXPECT_FALSE(FileExists(task.prnPath));
  EXPECT_EQ(Parse(ReadFileBytes(task.recordPath))["status"], "cancelled");
  // Cancelling a second time succeeds as well, so a client may repeat the request.
  EXPECT_EQ(Perform(CancelRequest(printToken_, taskId)).status, 200);
}

TEST_F(HeldPrintTest, TaskPrintsOnceReleasedAndCannotBeCancelledThen) {
  std::string taskId = HeldTask();
  ASSERT_FALSE(taskId.empty());
  PrintTask task = *cloud_->Task(taskId);
  EXPECT_EQ(task.status, PrintTask::Status::kQueued);
  EXPECT_FALSE(FileExists(task.prnPath));
  ASSERT_TRUE(cloud_->ReleasePrint(taskId));
  // A release works once; after that the task no longer counts as held.
  EXPECT_FALSE(cloud_->ReleasePrint(taskId));
  ASSERT_TRUE(cloud_->WaitForTask(taskId, std::chrono::seconds(20), &task));
  EXPECT_EQ(task.status, PrintTask::Status::kPrinted);
  EXPECT_EQ(ReadFileBytes(task.prnPath), "bytes");
  CurlResult r = Perform(CancelRequest(printToken_, taskId));
  // Once printed, the task can no longer be cancelled, and the conflict status sets this apart
  // from an unknown task, which gives 404.
  EXPECT_EQ(r.status, 409);
  EXPECT_NE(r.body.find("already printed"), std::string::npos);
}

// The hold is the one fault's: the next execute prints at once again.
TEST_F(HeldPrintTest, OnlyTheHeldExecuteWaitsForItsRelease) {
  std::string held = HeldTask();
  std::string folder = CreateFolder(printToken_);
  std::string fileId = UploadFile(printToken_, folder, "next");
  std::string next = ExecuteTask(printToken_, fileId, cloud_.Device(0));
  ASSERT_FALSE(next.empty());
  // Read without waiting: an execute that is not held has finished printing by the time its answer
  // is back.
  EXPECT_EQ(cloud_->Task(next)->status, PrintTask::Status::kPrinted);
  EXPECT_EQ(cloud_->Task(held)->status, PrintTask::Status::kQueued);
  EXPECT_FALSE(cloud_->ReleasePrint(next));
}

TEST_F(HeldPrintTest, AnotherUsersFoldersFilesAndTasksAreNotFound) {
  // Keeps the task queued, so the 404 for the other user's cancel cannot be confused with the 409
  // that a printed task gives.
  cloud_->InjectFault(Endpoint::kExecute, cloud::Fault::HoldPrint());
  std::string folder = CreateFolder(printToken_);
  std::string fileId = UploadFile(printToken_, folder, "alice's");
  std::string taskId = ExecuteTask(printToken_, fileId, cloud_.Device(0));
  ASSERT_FALSE(taskId.empty());
  // Same client and scope as the first user's token, so the user is the only difference.
  std::string bob = cloud_->MintToken("bob", Print().clientId, Print().scope);

  EXPECT_EQ(Perform(UploadRequest(bob, folder, "x")).status, 404);
  EXPECT_EQ(Perform(ExecuteRequest(bob, fileId, cloud_.Device(0),
                                   JobTextFor("j", 0, 0)))
                .status,
            404);
  EXPECT_EQ(Perform(CancelRequest(bob, taskId)).status, 404);
  std::string bobHome =
      cloud_->MintToken("bob", SmartHome().clientId, SmartHome().scope);
  CurlResult devices = Perform(DevicesRequest(bobHome));
  EXPECT_EQ(devices.status, 200);
  // A user without devices gets an empty list with status 200, not an error.
  EXPECT_EQ(Parse(devices.body), json::array());
}

// As the program runs: no bodies in the log, large ones spooled.
class SpooledUploadTest : public CloudFixture {
 protected:
  void Configure() override {
    cloud_.Options().keepRequestBodies = false;
    cloud_.Options().spoolDir = SpoolDir();
  }
  std::string SpoolDir() const { return cloud_.Dir() + "/spool"; }
  // Counts the entries of the spool folder. The iterator throws when the folder does not exist, so
  // a missing folder is not taken for an empty one.
  size_t Spooled() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SpoolDir())) {
      (void)entry;
      ++n;
    }
    return n;
  }
};

TEST_F(SpooledUploadTest, UploadIsLetGoOnceItsFileIsPrinted) {
  // Three megabytes is enough for the upload to go to the spool folder, while the ten bytes of the
  // small file are not.
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) {
    large[i] = static_cast<char>(i * 13 >> 4);
  }
  std::string folder = CreateFolder(printToken_);
  std::string small = UploadFile(printToken_, folder, "small file");
  std::string fileId = UploadFile(printToken_, folder, large);
  ASSERT_FALSE(fileId.empty());
  EXPECT_EQ(Spooled(), 1u);  // the small one stays in memory
  EXPECT_TRUE(cloud_->FileBytes(fileId) == large);

  std::string first = ExecuteTask(printToken_, fileId, cloud_.Device(0));
  PrintTask task;
  ASSERT_TRUE(cloud_->WaitForTask(first, std::chrono::seconds(30), &task));
  ASSERT_EQ(task.status, PrintTask::Status::kPrinted);
  // Printing removes the spooled copy, so the reads and the second print below have to take the
  // bytes from the first task's output file.
  EXPECT_EQ(Spooled(), 0u);
  EXPECT_TRUE(ReadFileBytes(task.prnPath) == large);
  // Printed again, and read back, from the printed copy.
  EXPECT_TRUE(cloud_->FileBytes(fileId) == large);
  std::string again = ExecuteTask(printToken_, fileId, cloud_.Device(1));
  ASSERT_TRUE(cloud_->WaitForTask(again, std::chrono::seconds(30), &task));
  EXPECT_EQ(task.status, PrintTask::Status::kPrinted);
  EXPECT_TRUE(ReadFileBytes(task.prnPath) == large);
  EXPECT_EQ(cloud_->FileBytes(small), "small file");
  // With keepRequestBodies off, log entries remain but carry no body.
  for (const auto& request : cloud_->Requests()) EXPECT_FALSE(request.body);
}

}  // namespace
}  // namespace skyquill::test
