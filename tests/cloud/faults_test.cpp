// SPDX-License-Identifier: Apache-2.0
// Injected faults behave as asked, TLS can be capped below 1.2, and a client
// refuses every certificate it should not trust.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "cloud_fixture.h"
#include "isolation.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

using cloud::CertChoice;
using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

// Runs on CloudFixture unchanged. The separate name keeps these one-off fault tests apart from the
// table-driven EachFault suite below.
class FaultTest : public CloudFixture {};

// One row of the EachFault table. The curl code and the HTTP status are judged separately because
// a fault can break a transfer after its status has arrived: Truncate expects CURLE_PARTIAL_FILE
// together with 200, while Close expects CURLE_GOT_NOTHING and no status.
struct FaultCase {
  const char* name;
  Fault fault;
  CURLcode code;  // of the faulted request
  // 0 means that no status line was received at all, as in the Close row.
  long status;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. Without it a failure would show the row as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class EachFault : public CloudFixture,
                  public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EachFault, ServesTheNextRequestsThenAnswersNormally) {
  const FaultCase& c = GetParam();
  Fault fault = c.fault;
  // Set here for all rows alike, whatever the table entry holds. The loop spends both uses, so the
  // third request must get the ordinary answer.
  fault.count = 2;
  cloud_->InjectFault(Endpoint::kFolder, fault);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    CurlResult r = Perform(FolderRequest(printToken_));
    EXPECT_EQ(r.code, c.code) << r.error;
    EXPECT_EQ(r.status, c.status);
  }
  CurlResult after = Perform(FolderRequest(printToken_));
  EXPECT_EQ(after.code, CURLE_OK);
  EXPECT_EQ(after.status, 200);
  // Faulted requests are logged too, even those that got no answer: two faulted and one normal
  // make three.
  EXPECT_EQ(cloud_->RequestsTo(Service::kPrint, "/print/v1/files").size(), 3u);
}

// Status, Redirect and HandlerThrows are complete HTTP answers, so curl reports CURLE_OK and the
// status alone shows the fault. Redirect stops at 302 because these requests do not follow
// redirects.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EachFault,
    ::testing::Values(
        FaultCase{"Status", Fault::Status(503, "{\"busy\":true}"), CURLE_OK,
                  503},
        FaultCase{"Close", Fault::Close(), CURLE_GOT_NOTHING, 0},
        FaultCase{"Truncate", Fault::Truncate(), CURLE_PARTIAL_FILE, 200},
        FaultCase{"Redirect", Fault::Redirect("https://127.0.0.13/elsewhere"),
                  CURLE_OK, 302},
        FaultCase{"HandlerThrows", Fault::Throw(), CURLE_OK, 500}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // Becomes the last part of the test name, as in
      // Kinds/EachFault.ServesTheNextRequestsThenAnswersNormally/Close. It must be unique in the
      // table and hold nothing but letters, digits and underscores.
      return std::string(info.param.name);
    });

TEST_F(FaultTest, StatusFaultAnswersItsBodyAndLeavesTheCodeUnspent) {
  // Queued before the sign-in, yet still waiting for the first token request, because obtaining a
  // code does not use up a fault of the token endpoint.
  cloud_->InjectFault(Endpoint::kToken, Fault::Status(503, "{\"e\":1}"));
  std::string code = ObtainCode(Print());
  CurlResult first = Perform(TokenRequest(Print(), code));
  EXPECT_EQ(first.status, 503);
  EXPECT_EQ(first.body, "{\"e\":1}");
  EXPECT_EQ(first.Header("Content-Type"), "application/json");
  // The faulted request was not processed: the same code still works.
  EXPECT_EQ(Perform(TokenRequest(Print(), code)).status, 200);
}

TEST_F(FaultTest, TruncateCutsTheRealAnswerAndRedirectIsFollowable) {
  cloud_->InjectFault(Endpoint::kFolder, Fault::Truncate());
  CurlResult cut = Perform(FolderRequest(printToken_));
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  // The start of the genuine folder answer must be there, which tells a cut answer from an empty
  // or made-up one.
  EXPECT_NE(cut.body.find("{\"filesList\""), std::string::npos);
  // The header still announces the full length. That gap between the announced and the received
  // size is what makes curl report a partial file.
  EXPECT_GT(std::stoul(cut.Header("Content-Length")), cut.body.size());

  // 307 keeps the method and body (a client turns a POST into a GET on 302).
  cloud_->InjectFault(
      Endpoint::kFolder,
      Fault::Redirect(PrintOrigin() + cloud::kFolderPath, 1, 307));
  // The redirect leads back to the folder endpoint itself, so the first hop has to use the fault
  // up. Otherwise the second hop would be redirected again instead of getting its 200.
  CurlRequest follow = FolderRequest(printToken_);
  follow.followRedirects = true;
  CurlResult r = Perform(follow);
  EXPECT_EQ(r.status, 200) << r.Shown();
  auto log = cloud_->RequestsTo(Service::kPrint, cloud::kFolderPath);
  // Entry 0 is the truncated request from the first half of the test. Entries 1 and 2 are the two
  // hops of the followed redirect.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].status, 307);
  EXPECT_EQ(log[2].status, 200);
}

TEST_F(FaultTest, DelayHoldsTheAnswerAndFaultsStayOnTheirEndpoint) {
  // Stays queued through both folder requests below and is spent by the upload in the last line of
  // the test.
  cloud_->InjectFault(Endpoint::kUpload,
                      Fault::Status(500, "{}"));  // not the folder's
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::Delay(std::chrono::milliseconds(600)));
  auto start = std::chrono::steady_clock::now();
  CurlResult r = Perform(FolderRequest(printToken_));
  // The bound lies 10 ms under the 600 ms asked for, so slight differences in timer rounding do
  // not fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(590));
  EXPECT_EQ(r.status, 200);
  // A client that gives up first sees its own time-out.
  cloud_->InjectFault(Endpoint::kFolder,
                      Fault::Delay(std::chrono::milliseconds(3000)));
  CurlRequest impatient = FolderRequest(printToken_);
  // Far below the 3000 ms delay, so the client's own limit runs out first and curl reports a
  // time-out, not a server error.
  impatient.timeoutMs = 500;
  EXPECT_EQ(Perform(impatient).code, CURLE_OPERATION_TIMEDOUT);
  // Gets the fault injected at the top: 500 shows that the folder traffic did not consume it.
  EXPECT_EQ(Perform(UploadRequest(printToken_, "x", "y")).status, 500);
}

// Collects the access log lines of the cloud in memory. The callback writes and Lines() reads
// under one lock, so a line may be logged on a thread other than the test's.
class AccessLogTest : public CloudFixture {
 protected:
  void Configure() override {
    // The callback captures this, so it may run only while this object and its lines_ are alive;
    // TearDown sees to that.
    cloud_.Options().accessLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(linesLock_);
      lines_.push_back(line);
    };
  }
  // Members of this class are destroyed before cloud_, which belongs to the base class. A cloud
  // still running at that point could log into a destroyed vector.
  void TearDown() override { cloud_.Stop(); }  // before lines_ goes
  // Returns a copy made under the lock, so the caller can walk through it while further lines
  // arrive.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(linesLock_);
    return lines_;
  }

 private:
  // Guards lines_.
  std::mutex linesLock_;
  std::vector<std::string> lines_;
};

TEST_F(AccessLogTest, FailingHandlerAnswers500WithItsReasonAndLogsIt) {
  // Both endpoints are tried because their error bodies differ: the token endpoint answers with
  // flat "error" and "error_description" members, the print service with an "error" object holding
  // "code" and "message".
  cloud_->InjectFault(Endpoint::kToken, Fault::Throw());
  cloud_->InjectFault(Endpoint::kUpload, Fault::Throw());
  // This code was never issued and the folder "fld-x" below was never created. Both requests still
  // end in 500, so the injected failure comes before those checks.
  CurlResult token = Perform(TokenRequest(Print(), "4/any"));
  EXPECT_EQ(token.status, 500);
  nlohmann::json oauth = nlohmann::json::parse(token.body, nullptr, false);
  EXPECT_EQ(oauth["error"], "server_error");
  EXPECT_EQ(oauth["error_description"],
            "the service failed: injected failure of the token endpoint");
  CurlResult upload = Perform(UploadRequest(printToken_, "fld-x", "bytes"));
  EXPECT_EQ(upload.status, 500);
  nlohmann::json print = nlohmann::json::parse(upload.body, nullptr, false);
  EXPECT_EQ(print["error"]["code"], 500);
  EXPECT_EQ(print["error"]["message"],
            "the service failed: injected failure of the upload endpoint");
  // Served as usual next.
  EXPECT_FALSE(NewFile().empty());
  std::vector<std::string> lines = Lines();
  const std::string expected[] = {
      "oauth POST /oauth2/v3/token 500 (failed: injected failure of the "
      "token endpoint)",
      "print POST /print/v1/upload/files 500 (failed: injected failure of "
      "the upload endpoint)",
      "print POST /print/v1/upload/files 200"};
  // Looked up as whole lines at any position, since the fixture's other requests are logged among
  // them. The order is not checked.
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(FaultTest, StopEndsADelayedAnswerWithoutWaitingItOut) {
  // Five minutes against the 30 seconds allowed below: waiting the delay out could not pass
  // unnoticed.
  cloud_->InjectFault(Endpoint::kFolder, Fault::Delay(std::chrono::minutes(5)));
  CurlResult r;
  // Perform blocks until the answer or an error, so it needs a thread of its own. It writes r by
  // reference, and r is read only after join().
  std::thread client([&] { r = Perform(FolderRequest(printToken_)); });
  // Waits until the cloud has logged the request, so that Stop() meets a delayed answer in
  // progress and not an idle server.
  while (cloud_->Requests().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto start = std::chrono::steady_clock::now();
  cloud_->Stop();
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // Any curl error will do; what matters is that the client did not get a complete answer.
  EXPECT_NE(r.code, CURLE_OK);
}

TEST_F(FaultTest, TlsCappedBelow12RefusesModernClientsOnly) {
  cloud_->SetTlsBelow12(Service::kSmartHome, true);
  // Fails during the TLS handshake, before any HTTP is exchanged, so there is a curl code to check
  // but no status.
  CurlResult modern = Perform(DevicesRequest(cloud_.SmartHomeToken()));
  EXPECT_EQ(modern.code, CURLE_SSL_CONNECT_ERROR) << modern.error;
  // A client that still speaks TLS 1.1 gets through: the cap is the cause.
  CurlRequest old = DevicesRequest(cloud_.SmartHomeToken());
  old.oldTls = true;
  CurlResult legacy = Perform(old);
  EXPECT_EQ(legacy.code, CURLE_OK) << legacy.error;
  EXPECT_EQ(legacy.status, 200);

  // Lifting the cap takes effect on the running cloud: an ordinary client gets through again
  // without a restart.
  cloud_->SetTlsBelow12(Service::kSmartHome, false);
  EXPECT_EQ(Perform(DevicesRequest(cloud_.SmartHomeToken())).status, 200);
}

// One row pairs a service and the certificate it presents with the root that the client trusts and
// the curl code that must result.
struct CertCase {
  const char* name;
  Service service;
  CertChoice cert;
  // A pointer to member and not a path, because the table is built before any test has a cloud.
  // The test applies it to the PKI of its own cloud to get the file.
  std::string cloud::TestPki::*caFile;
  CURLcode code;
};

void PrintTo(const CertCase& c, std::ostream* out) { *out << c.name; }

class Certificates : public CloudFixture,
                     public ::testing::WithParamInterface<CertCase> {};

TEST_P(Certificates, ClientTrustsOnlyTheRightRootForTheRightName) {
  const CertCase& c = GetParam();
  cloud_->SetCertificate(c.service, c.cert);
  CurlRequest r;
  // No endpoint serves "/", so a 404 proves that the certificate was accepted and the request
  // reached the HTTP layer. A refused certificate leaves no status to check.
  r.url = cloud_->Origin(c.service) + "/";
  r.caFile = cloud_.Pki().*c.caFile;
  CurlResult result = Perform(r);
  EXPECT_EQ(result.code, c.code) << result.error;
  if (c.code == CURLE_OK) {
    EXPECT_EQ(result.status, 404);
  }
}

using P = cloud::TestPki;
// UntrustedIssuerIsReallyTheWrongRoot is the control for the row before it: the same certificate
// passes under wrongRoot, so the refusal is due to the issuer and not to a broken certificate. The
// wrong-name rows trust the right root, which leaves the name as the one reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    Cases, Certificates,
    ::testing::Values(
        CertCase{"OAuthByTestRoot", Service::kOAuth, CertChoice::kNormal,
                 &P::caCert, CURLE_OK},
        CertCase{"PrintByTestRoot", Service::kPrint, CertChoice::kNormal,
                 &P::caCert, CURLE_OK},
        CertCase{"SmartHomeByItsRoot", Service::kSmartHome, CertChoice::kNormal,
                 &P::smartHomeRoot, CURLE_OK},
        CertCase{"SmartHomeNotByTestRoot", Service::kSmartHome,
                 CertChoice::kNormal, &P::caCert,
                 CURLE_PEER_FAILED_VERIFICATION},
        CertCase{"PrintNotBySmartHomeRoot", Service::kPrint,
                 CertChoice::kNormal, &P::smartHomeRoot,
                 CURLE_PEER_FAILED_VERIFICATION},
        CertCase{"PrintNotByWrongRoot", Service::kPrint, CertChoice::kNormal,
                 &P::wrongRoot, CURLE_PEER_FAILED_VERIFICATION},
        CertCase{"UntrustedIssuerRefused", Service::kPrint,
                 CertChoice::kUntrusted, &P::caCert,
                 CURLE_PEER_FAILED_VERIFICATION},
        CertCase{"UntrustedIssuerIsReallyTheWrongRoot", Service::kPrint,
                 CertChoice::kUntrusted, &P::wrongRoot, CURLE_OK},
        CertCase{"WrongNameRefused", Service::kOAuth, CertChoice::kWrongName,
                 &P::caCert, CURLE_PEER_FAILED_VERIFICATION},
        CertCase{"SmartHomeWrongNameRefused", Service::kSmartHome,
                 CertChoice::kWrongName, &P::smartHomeRoot,
                 CURLE_PEER_FAILED_VERIFICATION}),
    [](const ::testing::TestParamInfo<CertCase>& info) {
      return std::string(info.param.name);
    });

TEST(TrustStoreTest, DefaultStoreTrustsTheTestRootOnlyAfterTheBindMount) {
  TestCloud cloud;
  // The system store must stay untouched at this point, or the first request would already
  // succeed.
  ASSERT_TRUE(cloud.Start(/*trustSystemStore=*/false));
  // caFile is left unset here, so curl falls back to its default store, the one under test.
  CurlRequest r;
  r.url = cloud->Origin(Service::kPrint) + "/";
  EXPECT_EQ(Perform(r).code, CURLE_PEER_FAILED_VERIFICATION);

  std::string error;
  ASSERT_TRUE(TrustInSystemStore(cloud.Pki().caCert, &error)) << error;
  // Equal byte for byte: the test root replaces the former content of the bundle and is not
  // appended to it.
  EXPECT_EQ(ReadFileBytes(DefaultCurlCaFile()),
            ReadFileBytes(cloud.Pki().caCert));
  CurlResult trusted = Perform(r);
  EXPECT_EQ(trusted.code, CURLE_OK) << trusted.error;
  // The store now holds the test root alone: the smart-home root is not in.
  r.url = cloud->Origin(Service::kSmartHome) + "/";
  EXPECT_EQ(Perform(r).code, CURLE_PEER_FAILED_VERIFICATION);
  // Undoes the change made above, so that later tests in this process read the system's own bundle
  // again.
  RestoreSystemStore();
}

TEST(IsolationTest, TestProcessSeesOnlyItsOwnLoopback) {
  ASSERT_TRUE(IsIsolated());
  // The interfaces of this process's network namespace: "lo" alone, up.
  std::string devices = ReadFileBytes("/proc/net/dev");
  std::vector<std::string> names;
  std::istringstream lines(devices);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    // The two heading lines of /proc/net/dev hold no colon and are skipped here. An interface line
    // such as "    lo: 1234 ..." gives "    lo", and the erase below strips the blanks that align
    // it.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>{"lo"});
  CurlRequest r;
  // A loopback address on which nothing listens: the connection is refused at once, so the result
  // is a connect error and not a time-out.
  r.url = "https://127.0.0.99/";
  r.timeoutMs = 5000;
  EXPECT_EQ(Perform(r).code, CURLE_COULDNT_CONNECT);
}

TEST(TrustStoreTest, RestoreGivesTheSystemBundleBack) {
  std::string before = ReadFileBytes(DefaultCurlCaFile());
  // The second round shows that the store can be taken over again after it was given back.
  for (int round = 0; round < 2; ++round) {
    // Lives for one round. Its destruction at the end of the loop body is what has to give the
    // bundle back.
    TestCloud cloud;
    ASSERT_TRUE(cloud.Start());
    EXPECT_EQ(ReadFileBytes(DefaultCurlCaFile()),
              ReadFileBytes(cloud.Pki().caCert));
  }
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bundles in full on a mismatch.
  EXPECT_TRUE(ReadFileBytes(DefaultCurlCaFile()) == before);
}

}  // namespace
}  // namespace skyquill::test
