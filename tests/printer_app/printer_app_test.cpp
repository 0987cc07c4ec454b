// SPDX-License-Identifier: Apache-2.0
// skyquill-printer-app end to end: its server in the test's namespace, its
// printers fed over IPP, the library inside it printing at the local cloud.
#include "printer_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "secret_scan.h"
#include "skyquill/skyquill.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kPrinter[] = "Office";

// What the cloud holds for a task: its file and its record.
struct CloudCopy {
  std::string bytes;
  nlohmann::json record;
};

// Waits up to 30 seconds for each task before reading its files. A task that does not finish in
// time is left out of the result instead of failing here, so callers check the number of copies
// before they index into it.
std::vector<CloudCopy> CloudCopies(TestCloud& cloud) {
  std::vector<CloudCopy> copies;
  for (const cloud::PrintTask& task : cloud->Tasks()) {
    cloud::PrintTask done;
    if (!cloud->WaitForTask(task.id, seconds(30), &done)) continue;
    CloudCopy copy;
    copy.bytes = ReadFileBytes(done.prnPath);
    // Parsing with exceptions off turns a malformed record into a discarded JSON value rather than
    // a throw at this point.
    copy.record = nlohmann::json::parse(ReadFileBytes(done.recordPath),
                                        nullptr, false);
    copies.push_back(std::move(copy));
  }
  return copies;
}

// A marker that can be looked for in logs and the spool: no byte of a
// document may show up there.
const std::string kMarker = "Q7z-document-body-marker-Q7z";

// The marker sits on a line starting with %, which PDF treats as a comment, so the document
// carries it without any object having to hold it.
std::string Pdf() {
  return "%PDF-1.4\n% " + kMarker + "\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
}

std::string Jpeg() {
  std::string bytes = "\xff\xd8\xff\xe0";
  // The length is given because the piece starts with a NUL byte: read as a plain C string it
  // would be empty. The 7 bytes are 00, 10, the four letters and the closing 00.
  bytes += std::string("\x00\x10JFIF\x00", 7);
  bytes += kMarker;
  // 13 has no factor in common with 256, so the values run through all 256 bytes before repeating.
  // 5000 steps cover that cycle 19 times, and a conversion of line ends, NULs or high bytes on the
  // way would show in the comparison.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 13 % 256);
  return bytes + "\xff\xd9";
}

// Wraps a body holding every byte value between two PJL exit sequences and puts the marker in the
// job name, so a log line quoting the PJL header would be caught as well.
std::string CloudFormat() {
  std::string bytes = "\x1b%-12345X@PJL JOB NAME=\"" + kMarker + "\"\r\n";
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes + "\x1b%-12345X";
}

class PrinterAppTest : public ::testing::Test {
 protected:
  // The order matters: the cloud is set up before it starts, and the server options and
  // ConfigureApp come after the PrinterApp exists but before its Start. A derived fixture changes
  // either side through the two hooks without repeating this sequence.
  void SetUp() override {
    ConfigureCloud();
    ASSERT_TRUE(cloud_.Start());
    app_ = std::make_unique<PrinterApp>(cloud_);
    // A 50 ms pause keeps the retry tests short. The limit of 3 attempts below is what those tests
    // count on: two dropped connections still leave one attempt, and a lasting outage ends after
    // three requests.
    app_->ServerOptions()["retry-interval-ms"] = "50";
    app_->ServerOptions()["retry-attempts"] = "3";
    ConfigureApp();
    ASSERT_TRUE(app_->Start());
  }
  virtual void ConfigureCloud() {}
  virtual void ConfigureApp() {}

  void AddOffice(const std::string& uri = "skyquill://SQ-P100/SN100001") {
    ASSERT_TRUE(app_->AddPrinter(kPrinter, uri));
  }

  // Submits and waits for the job's end.
  IppJob PrintAndWait(const std::string& bytes, const JobRequest& request) {
    std::string why;
    const int id = app_->Submit(kPrinter, bytes, request, &why);
    EXPECT_GT(id, 0) << why;
    IppJob job;
    EXPECT_TRUE(app_->WaitForJobEnd(kPrinter, id, &job)) << job.state;
    return job;
  }

  // Meant for after the job's end, when the spool should no longer hold the document. It looks for
  // the cloud's secrets in the log, and for the marker in both the log and every file left in the
  // spool.
  void ExpectNothingLeaked() {
    const std::string log = app_->Log();
    EXPECT_TRUE(ContainsNoSecret(log, cloud_.Secrets(), "printer app log"));
    EXPECT_EQ(log.find(kMarker), std::string::npos) << "a document in the log";
    for (const auto& [path, bytes] : app_->SpoolFiles()) {
      EXPECT_EQ(bytes.find(kMarker), std::string::npos)
          << path << " keeps the document";
    }
  }

  // Declared before app_, so it is destroyed after it: the server is stopped while the cloud it
  // refers to still exists.
  TestCloud cloud_;
  std::unique_ptr<PrinterApp> app_;
};

struct FormatCase {
  const char* name;
  // A function instead of the bytes themselves, so the document is built in the test body and the
  // case stays small.
  std::string (*make)();
  const char* format;         // document-format of the job
  const char* cloudFormat;    // the format the cloud records
  bool passedThrough;         // byte for byte
};

// These wrappers give MakePwgRaster the signature without arguments that FormatCase::make needs.
// Two grey pages also check that page order and page count survive.
std::string GrayRaster() { return MakePwgRaster(2, false); }
std::string ColorRaster() { return MakePwgRaster(1, true); }

class PrintsFormat : public PrinterAppTest,
                     public ::testing::WithParamInterface<FormatCase> {};

TEST_P(PrintsFormat, ReachesTheCloudAsDocumented) {
  AddOffice();
  const std::string document = GetParam().make();
  JobRequest request;
  request.format = GetParam().format;
  const IppJob job = PrintAndWait(document, request);
  EXPECT_EQ(job.state, "completed") << job.message;
  EXPECT_TRUE(job.HasReason("job-completed-successfully"));

  const std::vector<CloudCopy> copies = CloudCopies(cloud_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].record["format"], GetParam().cloudFormat)
      << copies[0].record.dump();
  EXPECT_EQ(copies[0].record["status"], "printed");
  if (GetParam().passedThrough) {
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary documents into the
    // test output.
    EXPECT_TRUE(copies[0].bytes == document) << "not byte for byte";
  } else {
    // Written again: the same pages, headers and pixels.
    const std::vector<RasterPage> sent = ReadPwgRaster(document);
    const std::vector<RasterPage> got = ReadPwgRaster(copies[0].bytes);
    // ReadPwgRaster returns no pages for bytes it does not recognise. Without this check, two
    // unreadable streams would have equal sizes of 0 and the loop would compare nothing.
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(got[i].width, sent[i].width);
      EXPECT_EQ(got[i].height, sent[i].height);
      EXPECT_EQ(got[i].bitsPerPixel, sent[i].bitsPerPixel);
      EXPECT_EQ(got[i].colorSpace, sent[i].colorSpace);
      EXPECT_EQ(got[i].resolution[0], sent[i].resolution[0]);
      EXPECT_TRUE(got[i].pixels == sent[i].pixels) << "page " << i + 1;
    }
  }
  ExpectNothingLeaked();
}

// CloudFormat appears twice with the same bytes: once under its own type, and once as
// application/octet-stream, where the server has to find the type from the content for the cloud
// to record the same format.
INSTANTIATE_TEST_SUITE_P(
    Formats, PrintsFormat,
    ::testing::Values(
        FormatCase{"Pdf", Pdf, "application/pdf", "application/pdf", true},
        FormatCase{"Jpeg", Jpeg, "image/jpeg", "image/jpeg", true},
        FormatCase{"CloudFormat", CloudFormat, "application/vnd.skyquill-prn",
                   "application/vnd.skyquill-prn", true},
        FormatCase{"AutoTypedCloudFormat", CloudFormat,
                   "application/octet-stream", "application/vnd.skyquill-prn",
                   true},
        FormatCase{"GrayPwgRaster", GrayRaster, "image/pwg-raster",
                   "image/pwg-raster", false},
        FormatCase{"ColorPwgRaster", ColorRaster, "image/pwg-raster",
                   "image/pwg-raster", false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
      // GoogleTest accepts letters, digits and underscores here and needs each name to be unique;
      // the Pdf case runs as Formats/PrintsFormat.ReachesTheCloudAsDocumented/Pdf.
      return std::string(info.param.name);
    });

TEST_F(PrinterAppTest, CopiesGiveOneTaskEach) {
  AddOffice();
  JobRequest request;
  request.copies = 2;
  const IppJob job = PrintAndWait(Pdf(), request);
  EXPECT_EQ(job.state, "completed") << job.message;
  const std::vector<CloudCopy> copies = CloudCopies(cloud_);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_TRUE(copies[0].bytes == Pdf());
  EXPECT_TRUE(copies[1].bytes == Pdf());
  // Different job ids show two separate tasks rather than one task listed twice.
  EXPECT_NE(copies[0].record["job"]["jobId"], copies[1].record["job"]["jobId"]);
  EXPECT_NE(job.message.find("2 tasks"), std::string::npos) << job.message;
}

TEST_F(PrinterAppTest, JobNameAndUserOutsideAsciiPrint) {
  AddOffice();
  JobRequest request;
  // UTF-8 written as escapes, with two-byte characters (c3 bc is u with diaeresis) and three-byte
  // ones (e2 80 93 is an en dash). A hex escape swallows any hex digits after it, so check the
  // next letter when editing; the r after bc ends it.
  request.name = "Rechnung f\xc3\xbcr J\xc3\xb6rg \xe2\x80\x93 \xe8\xab\x8b\xe6\xb1\x82";
  request.user = "j\xc3\xb6rg";
  const IppJob job = PrintAndWait(Pdf(), request);
  EXPECT_EQ(job.state, "completed") << job.message;
  EXPECT_EQ(job.name, request.name);
  EXPECT_EQ(job.user, request.user);
  EXPECT_EQ(CloudCopies(cloud_).size(), 1u);
}

// Held in the upload: the cloud answers the file only after a while, and
// the job is cancelled meanwhile. The task that the print then starts is
// cancelled at the cloud.
class CancelDuringUpload : public PrinterAppTest {
  void ConfigureCloud() override {
    // Queued long enough for the cancel to find it unprinted.
    cloud_.State().printDelayMs = 60000;
  }
};

TEST_F(CancelDuringUpload, CancelsTheTaskAtTheCloud) {
  AddOffice();
  // Set before Submit, so the upload cannot slip through undelayed. The 1.5 seconds are the window
  // in which the cancel has to arrive.
  cloud_->InjectFault(cloud::Endpoint::kUpload,
                      cloud::Fault::Delay(milliseconds(1500)));
  const int id = app_->Submit(kPrinter, Pdf());
  ASSERT_GT(id, 0);
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  // Waits until the cloud has seen the upload request, because a cancel sent earlier would test
  // the case where no task is ever created. Polling every 10 ms leaves most of the window for the
  // cancel.
  while (cloud_->RequestsTo(cloud::Service::kPrint,
                            "/print/v1/upload/files")
             .empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << app_->Log();
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(app_->Cancel(kPrinter, id));
  IppJob job;
  ASSERT_TRUE(app_->WaitForJobEnd(kPrinter, id, &job));
  EXPECT_EQ(job.state, "canceled") << job.message;

  const std::vector<cloud::PrintTask> tasks = cloud_->Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  // The single request to the task's own path is the cancellation going out to the cloud.
  EXPECT_EQ(cloud_->RequestsTo(cloud::Service::kPrint,
                               "/print/v1/tasks/" + tasks[0].id)
                .size(),
            1u);
  cloud::PrintTask task;
  // The wait of 10 seconds is well below the print delay of 60 seconds, so a task that ends within
  // it was not simply printed.
  ASSERT_TRUE(cloud_->WaitForTask(tasks[0].id, seconds(10), &task));
  EXPECT_EQ(task.status, cloud::PrintTask::Status::kCancelled);
  // The printer takes the next job.
  EXPECT_EQ(PrintAndWait(Pdf(), {}).state, "completed");
}

// Cancelled while the printer is still being looked up: nothing of the
// document is sent.
TEST_F(PrinterAppTest, CancelBeforeTheUploadSendsNothing) {
  AddOffice();
  // Delays the device lookup, which comes before any call to the print service. The loop below
  // sees the lookup arrive, and the cancel then falls into the delay.
  cloud_->InjectFault(cloud::Endpoint::kDevices,
                      cloud::Fault::Delay(milliseconds(1500)));
  const int id = app_->Submit(kPrinter, Pdf());
  ASSERT_GT(id, 0);
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (cloud_->RequestsTo(cloud::Service::kSmartHome,
                            "/smart-life/v3/devices")
             .empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << app_->Log();
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_TRUE(app_->Cancel(kPrinter, id));
  IppJob job;
  ASSERT_TRUE(app_->WaitForJobEnd(kPrinter, id, &job));
  EXPECT_EQ(job.state, "canceled");
  EXPECT_TRUE(cloud_->Requests(cloud::Service::kPrint).empty())
      << "the print cloud was asked something";
}

// A cloud that refuses for a reason the user must fix stops the printer,
// with the code's meaning and what to do.
struct RefusalCase {
  const char* name;
  const char* deviceUri;
  bool refuseTerms;
  // The result code whose text, looked up in the library, has to appear in the job's message.
  int code;
};

class RefusingCloud : public PrinterAppTest,
                      public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusingCloud, StopsThePrinterWithTheMessage) {
  // SetUp has already started the server, so these values change under a running one and the job
  // has to notice them. Version 3 is now set against a signed version 2.
  if (GetParam().refuseTerms) {
    // A newer version of the terms than the one accepted.
    ASSERT_TRUE(app_->Inst().SetRegistryValue(
        "SOFTWARE\\Orvanta\\Papyra\\TMS\\Local", "526", "3"));
    ASSERT_TRUE(app_->Inst().SetRegistryValue(
        "SOFTWARE\\Orvanta\\Papyra\\TMS\\Signed\\526", "Version", "2"));
  }
  AddOffice(GetParam().deviceUri);
  const IppJob job = PrintAndWait(Pdf(), {});
  EXPECT_EQ(job.state, "aborted");
  EXPECT_TRUE(job.HasReason("aborted-by-system"));
  EXPECT_TRUE(job.HasReason("printer-stopped"));
  // Taking the expected wording from the library's table keeps the test valid when the text
  // changes. The null check must come first, since the next line reads through the pointer.
  const ResultCodeText* text = FindResultCodeText(GetParam().code);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(job.message.find(text->meaning), std::string::npos) << job.message;
  EXPECT_NE(job.message.find("resume"), std::string::npos) << job.message;
  EXPECT_EQ(app_->Printer(kPrinter).state, "stopped");
  EXPECT_TRUE(cloud_->Requests(cloud::Service::kPrint).empty());
  ExpectNothingLeaked();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusingCloud,
    ::testing::Values(
        RefusalCase{"TermsNotAccepted", "skyquill://SQ-P100/SN100001", true,
                    kTermsNotAccepted},
        RefusalCase{"UnknownPrinter", "skyquill://SQ-NOPE/SN100001", false,
                    kPrinterNotFound}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      return std::string(info.param.name);
    });

// The print cloud drops the connection twice, then answers: the job waits
// and prints, and the printer never stops.
TEST_F(PrinterAppTest, CloudDownThenUpRetriesAndPrints) {
  AddOffice();
  // Two closed connections and one answered request make the 3 requests expected below, which uses
  // up exactly the attempts that SetUp allows.
  cloud_->InjectFault(cloud::Endpoint::kFolder, cloud::Fault::Close(2));
  const IppJob job = PrintAndWait(Pdf(), {});
  EXPECT_EQ(job.state, "completed") << job.message;
  EXPECT_EQ(
      cloud_->RequestsTo(cloud::Service::kPrint, "/print/v1/files").size(), 3u);
  EXPECT_EQ(CloudCopies(cloud_).size(), 1u);
  EXPECT_NE(app_->Log().find("Attempt 2 of"), std::string::npos);
  EXPECT_EQ(app_->Printer(kPrinter).state, "idle");
}

TEST_F(PrinterAppTest, GivesUpAfterTheLastAttempt) {
  AddOffice();
  // 100 closed connections far exceed the 3 attempts, so the cloud does not come back during this
  // job.
  cloud_->InjectFault(cloud::Endpoint::kFolder, cloud::Fault::Close(100));
  const IppJob job = PrintAndWait(Pdf(), {});
  EXPECT_EQ(job.state, "aborted");
  EXPECT_TRUE(job.HasReason("aborted-by-system"));
  EXPECT_NE(job.message.find("Gave up after 3 attempts"), std::string::npos)
      << job.message;
  EXPECT_EQ(
      cloud_->RequestsTo(cloud::Service::kPrint, "/print/v1/files").size(), 3u);
  // Unlike a refusal the user must fix, an outage aborts the job but leaves the printer running.
  EXPECT_NE(app_->Printer(kPrinter).state, "stopped");
}

struct BadUriCase {
  const char* uri;
  const char* because;
};

class BadDeviceUri : public PrinterAppTest,
                     public ::testing::WithParamInterface<BadUriCase> {};

// Calls the subcommand directly because the exit status and the error text are what is tested.
// Listing the printers afterwards shows that the refused one was not registered.
TEST_P(BadDeviceUri, IsRefusedWithTheReason) {
  HostResult r = app_->Run(
      {"add", "-d", kPrinter, "-v", GetParam().uri, "-m", "skyquill"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_NE(r.err.find(GetParam().because), std::string::npos) << r.err;
  HostResult printers = app_->Run({"printers"});
  EXPECT_EQ(printers.out.find(kPrinter), std::string::npos) << printers.out;
}

// The cases are a URI without a device after the product, a foreign scheme, whose message must
// show the expected form, and %0A, which is a line feed once decoded.
INSTANTIATE_TEST_SUITE_P(
    Uris, BadDeviceUri,
    ::testing::Values(BadUriCase{"skyquill://SQ-P100", "names no device"},
                      BadUriCase{"file:///tmp/out", "skyquill://PRODUCT-ID"},
                      BadUriCase{"skyquill://SQ-P100/SN%0A1",
                                 "control character"}),
    [](const ::testing::TestParamInfo<BadUriCase>& info) {
      // URIs contain characters that test names may not, so the index is used: Case0 to Case2.
      return "Case" + std::to_string(info.index);
    });

}  // namespace
}  // namespace skyquill::test
