// SPDX-License-Identifier: Apache-2.0
// skyquill-printer-app for one test: a host installation of it against the
// test's cloud, its server started in the test's own network namespace on a
// port of its own, with its spool, state, log and control socket in the
// test's temporary folder; and an IPP client (libcups) for its printers.
//
//   TestCloud cloud; ASSERT_TRUE(cloud.Start());
//   PrinterApp app(cloud);
//   ASSERT_TRUE(app.Start());
//   ASSERT_TRUE(app.AddPrinter("Office", "skyquill://SQ-P100/SN100001"));
//   int job = app.Submit("Office", bytes, "application/pdf");
//   IppJob done; ASSERT_TRUE(app.WaitForJobEnd("Office", job, &done));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_process.h"
#include "installation.h"
#include "temp_dir.h"
#include "test_cloud.h"

namespace skyquill::test {

struct IppJob {
  int id = 0;
  std::string state;  // keyword: pending, processing, completed, aborted, ...
  std::vector<std::string> reasons;
  std::string message;
  std::string name;
  std::string user;
  bool HasReason(const std::string& reason) const;
};

struct IppPrinter {
  std::string state;  // idle, processing, stopped
  std::vector<std::string> reasons;
  int upTime = -1;  // printer-up-time, seconds
};

struct JobRequest {
  std::string format = "application/pdf";
  std::string name = "test job";
  std::string user = "tester";
  int copies = 1;
};

class PrinterApp {
 public:
  static constexpr int kPort = 8631;

  explicit PrinterApp(TestCloud& cloud);
  ~PrinterApp();  // stops the server
  PrinterApp(const PrinterApp&) = delete;
  PrinterApp& operator=(const PrinterApp&) = delete;

  // Options of `server` beyond the test's own folders, e.g.
  // {"retry-interval-ms", "50"}; set before Start.
  std::map<std::string, std::string>& ServerOptions() { return options_; }
  // The installation, to change before Start (terms in the registry ...).
  Installation& Inst() { return *installation_; }

  ::testing::AssertionResult Start();
  // SIGTERM, as a service manager stops it; the exit status, -1 if killed.
  int Stop();

  // Runs a subcommand against the running server.
  HostResult Run(const std::vector<std::string>& args) const;
  ::testing::AssertionResult AddPrinter(const std::string& name,
                                        const std::string& deviceUri) const;

  std::string Origin() const;  // http://127.0.0.1:PORT
  std::string PrinterUri(const std::string& printer) const;
  // Print-Job; the job id, or 0 with `why`.
  int Submit(const std::string& printer, const std::string& bytes,
             const JobRequest& request = {}, std::string* why = nullptr) const;
  IppJob Job(const std::string& printer, int jobId) const;
  // Waits until the job is completed, canceled or aborted.
  bool WaitForJobEnd(const std::string& printer, int jobId, IppJob* job,
                     std::chrono::milliseconds timeout =
                         std::chrono::seconds(60)) const;
  bool Cancel(const std::string& printer, int jobId) const;
  IppPrinter Printer(const std::string& printer) const;

  std::string Log() const;
  std::string SpoolDir() const;
  // Regular files left in the spool, with their contents.
  std::map<std::string, std::string> SpoolFiles() const;

 private:
  TestCloud& cloud_;
  TempDir dir_;
  std::unique_ptr<Installation> installation_;
  std::map<std::string, std::string> options_;
  pid_t pid_ = -1;
  mutable int submitted_ = 0;
};

// The bytes of a PWG Raster stream of `pages` pages of 8-bit grey (sgray_8)
// or colour (srgb_8), each with its own pattern.
std::string MakePwgRaster(int pages, bool color, int width = 300,
                          int height = 200);

struct RasterPage {
  unsigned width = 0, height = 0, bitsPerPixel = 0, colorSpace = 0;
  unsigned resolution[2] = {0, 0};
  std::string pixels;
};
// The pages of a PWG Raster stream; empty when it is not one.
std::vector<RasterPage> ReadPwgRaster(const std::string& bytes);

}  // namespace skyquill::test
