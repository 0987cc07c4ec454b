// SPDX-License-Identifier: Apache-2.0
// skyquill-printer-app against peers that no one here wrote: ipptool's IPP
// Everywhere and print-job tests (Debian's cups-ipp-utils), a CUPS
// driverless queue on the tests' own cupsd, and the web interface in
// headless Chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "cups_server.h"
#include "printer_app.h"
#include "secret_scan.h"
#include "test_cloud.h"

namespace skyquill::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr char kPrinter[] = "Office";
constexpr char kIpptoolDir[] = "/usr/share/cups/ipptool";

const std::string kPdf =
    "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

std::string Jpeg() {
  std::string bytes = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 13 % 256);
  return bytes + "\xff\xd9";
}

std::string Which(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
    std::string path = std::string(dir) + "/" + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

class PeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.Start());
    app_ = std::make_unique<PrinterApp>(cloud_);
    ASSERT_TRUE(app_->Start());
    ASSERT_TRUE(app_->AddPrinter(kPrinter, "skyquill://SQ-P100/SN100001"));
  }

  TestCloud cloud_;
  std::unique_ptr<PrinterApp> app_;
  TempDir dir_{"skyquill-peers"};
};

// One test of an ipptool run: its name, outcome and what it expected.
struct IpptoolResult {
  std::string name;
  std::string outcome;  // PASS, FAIL, SKIP
  std::vector<std::string> expected;  // the EXPECTED lines of a failure
};

std::vector<IpptoolResult> ParseIpptool(const std::string& out) {
  std::vector<IpptoolResult> results;
  const std::regex line(R"(^    (.*\S)\s+\[(PASS|FAIL|SKIP)\]\s*$)");
  std::istringstream in(out);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) {
      results.push_back({m[1], m[2], {}});
    } else if (!results.empty() && results.back().outcome == "FAIL" &&
               text.rfind("        EXPECTED: ", 0) == 0) {
      results.back().expected.push_back(text.substr(18));
    }
  }
  return results;
}

HostResult RunIpptool(PrinterApp& app, const std::string& file,
                      const std::string& suite) {
  // -I: every test runs, not only those before the first failure; -T 30:
  // no request waits longer.
  return RunProgram(Which("ipptool"),
                    {"-I", "-V", "2.0", "-t", "-T", "30", "-f", file,
                     app.PrinterUri(kPrinter),
                     std::string(kIpptoolDir) + "/" + suite},
                    {}, seconds(120));
}

void Report(const std::string& suite, const std::vector<IpptoolResult>& all) {
  int pass = 0, skip = 0;
  for (const IpptoolResult& r : all) {
    if (r.outcome == "PASS") ++pass;
    if (r.outcome == "SKIP") ++skip;
  }
  std::cout << suite << ": " << pass << " passed, " << skip << " skipped, "
            << all.size() - pass - skip << " failed\n";
  for (const IpptoolResult& r : all) {
    if (r.outcome != "FAIL") continue;
    std::cout << "  FAIL " << r.name << "\n";
    for (const std::string& e : r.expected) std::cout << "    " << e << "\n";
  }
}

TEST_F(PeersTest, IpptoolIppEverywhereSuite) {
  if (Which("ipptool").empty()) GTEST_SKIP() << "no ipptool (cups-ipp-utils)";
  // printer-up-time must be above 0, which a printer added this second is
  // not.
  const auto deadline = std::chrono::steady_clock::now() + seconds(5);
  while (app_->Printer(kPrinter).upTime < 1) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(milliseconds(50));
  }
  const std::string pdf = dir_ / "document.pdf";
  ASSERT_TRUE(WriteFileBytes(pdf, kPdf));
  HostResult r = RunIpptool(*app_, pdf, "ipp-everywhere.test");
  ASSERT_FALSE(r.timedOut);
  const std::vector<IpptoolResult> results = ParseIpptool(r.out);
  Report("ipp-everywhere.test", results);
  // Debian ships the suite without its PWG raster sample files; ipptool
  // stops at the first one it cannot read, after the attribute tests.
  EXPECT_NE(r.err.find("pwg-raster-samples"), std::string::npos) << r.err;

  // What PAPPL 1.3 and a cloud printer cannot give: page overrides, and the
  // levels of supplies that only the cloud's printer knows.
  const std::map<std::string, std::set<std::string>> knownFailures = {
      {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes",
       {"overrides-supported", "printer-supply",
        "printer-supply-description"}}};
  int passed = 0;
  for (const IpptoolResult& result : results) {
    if (result.outcome == "PASS") ++passed;
    if (result.outcome != "FAIL") continue;
    auto known = knownFailures.find(result.name);
    ASSERT_NE(known, knownFailures.end()) << "new failure: " << result.name;
    for (const std::string& expected : result.expected) {
      EXPECT_TRUE(known->second.count(expected))
          << result.name << " now also expects " << expected;
    }
  }
  EXPECT_GE(passed, 30) << r.out;
}

TEST_F(PeersTest, IpptoolPrintJobSuitePrintsAtTheCloud) {
  if (Which("ipptool").empty()) GTEST_SKIP() << "no ipptool (cups-ipp-utils)";
  const std::string pdf = dir_ / "document.pdf";
  ASSERT_TRUE(WriteFileBytes(pdf, kPdf));
  HostResult r = RunIpptool(*app_, pdf, "print-job.test");
  const std::vector<IpptoolResult> results = ParseIpptool(r.out);
  Report("print-job.test", results);
  ASSERT_EQ(results.size(), 1u) << r.out << r.err;
  EXPECT_EQ(results[0].outcome, "PASS") << r.out;
  IppJob job;
  ASSERT_TRUE(app_->WaitForJobEnd(kPrinter, 1, &job));
  EXPECT_EQ(job.state, "completed") << job.message;
  const std::vector<cloud::PrintTask> tasks = cloud_->Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  cloud::PrintTask task;
  ASSERT_TRUE(cloud_->WaitForTask(tasks[0].id, seconds(30), &task));
  EXPECT_TRUE(ReadFileBytes(task.prnPath) == kPdf);
}

// lp through a driverless queue of the tests' own cupsd: a completed CUPS
// job and a task at the cloud. A JPEG, which the queue passes on as it is
// (a PDF would need cups-filters' pdftopdf, which the tests' cupsd has
// not).
TEST_F(PeersTest, LpThroughADriverlessCupsQueue) {
  CupsServer cups;
  std::string why;
  CupsServer::Started started = cups.Start(&why);
  if (started == CupsServer::Started::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(started, CupsServer::Started::kYes) << why;
  std::string out;
  ASSERT_TRUE(cups.Command("lpadmin", {"-p", "Cloud", "-E", "-v",
                                       app_->PrinterUri(kPrinter), "-m",
                                       "everywhere"},
                           &out))
      << out << cups.ErrorLog();
  const std::string photo = dir_ / "photo.jpg";
  ASSERT_TRUE(WriteFileBytes(photo, Jpeg()));
  ASSERT_TRUE(cups.Command("lp", {"-d", "Cloud", "-t", "photo", photo}, &out))
      << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Cloud-(\d+))"))) << out;
  const int cupsJob = std::stoi(m[1]);
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  std::map<std::string, std::string> attributes;
  do {
    attributes = cups.JobAttributes(cupsJob);
    if (attributes["job-state"] == "completed" ||
        attributes["job-state"] == "aborted" ||
        attributes["job-state"] == "canceled") {
      break;
    }
    std::this_thread::sleep_for(milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(attributes["job-state"], "completed") << cups.ErrorLog()
                                                  << app_->Log();
  const std::vector<cloud::PrintTask> tasks = cloud_->Tasks();
  ASSERT_EQ(tasks.size(), 1u) << app_->Log();
  cloud::PrintTask task;
  ASSERT_TRUE(cloud_->WaitForTask(tasks[0].id, seconds(30), &task));
  nlohmann::json record =
      nlohmann::json::parse(ReadFileBytes(task.recordPath), nullptr, false);
  EXPECT_EQ(record["format"], "image/jpeg") << record.dump();
  EXPECT_TRUE(ReadFileBytes(task.prnPath) == Jpeg())
      << "the photo arrived changed";
  std::string completed;
  ASSERT_TRUE(cups.Command("lpstat", {"-W", "completed", "-o"}, &completed));
  EXPECT_NE(completed.find("Cloud-" + std::to_string(cupsJob)),
            std::string::npos)
      << completed;
}

// The printer's page in a real browser shows the printer and its last job.
TEST_F(PeersTest, WebInterfaceShowsThePrinterAndItsLastJob) {
  const std::string chromium = Which("chromium");
  if (chromium.empty()) GTEST_SKIP() << "no chromium";
  JobRequest request;
  request.name = "quarterly-report.pdf";
  const int id = app_->Submit(kPrinter, kPdf, request);
  ASSERT_GT(id, 0);
  IppJob job;
  ASSERT_TRUE(app_->WaitForJobEnd(kPrinter, id, &job));
  ASSERT_EQ(job.state, "completed");

  const std::string url = app_->Origin() + "/" + kPrinter + "/";
  const std::string screenshot = dir_ / "printer-page.png";
  std::vector<std::string> flags{
      "--headless",          "--disable-gpu",
      "--no-first-run",      "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
      "--disable-quic",      "--user-data-dir=" + (dir_ / "profile"),
      "--window-size=1200,900"};
  // Chromium refuses to start as root with its sandbox.
  if (::geteuid() == 0) flags.push_back("--no-sandbox");
  std::vector<std::string> shot = flags;
  shot.push_back("--screenshot=" + screenshot);
  shot.push_back(url);
  HostResult taken = RunProgram(chromium, shot, {}, seconds(60));
  ASSERT_EQ(taken.exitCode, 0) << taken.err;
  const std::string png = ReadFileBytes(screenshot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  if (const char* keep = std::getenv("SKYQUILL_SCREENSHOT")) {
    WriteFileBytes(keep, png);
  }

  std::vector<std::string> dump = flags;
  dump.push_back("--dump-dom");
  dump.push_back(url);
  HostResult page = RunProgram(chromium, dump, {}, seconds(60));
  ASSERT_EQ(page.exitCode, 0) << page.err;
  const std::string text =
      std::regex_replace(page.out, std::regex("<[^>]*>"), " ");
  EXPECT_NE(text.find("Office"), std::string::npos);
  EXPECT_NE(text.find("Skyquill Cloud Printer SQ-P100"), std::string::npos);
  EXPECT_NE(text.find("quarterly-report.pdf"), std::string::npos) << text;
  EXPECT_NE(text.find("Completed"), std::string::npos);
  EXPECT_TRUE(ContainsNoSecret(page.out, cloud_.Secrets(), "printer page"));
}

}  // namespace
}  // namespace skyquill::test
