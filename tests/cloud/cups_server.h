// SPDX-License-Identifier: Apache-2.0
// A print spooler of the test's own: cupsd started from a configuration in a
// temporary folder, listening on 127.0.0.1 inside the caller's network
// namespace, never the machine's scheduler. Its queues are raw and their
// device writes each job to <output>/job-<id>.prn, which a test reads back.
//
//   CupsServer cups;
//   ASSERT_EQ(cups.Start(&why), CupsServer::Started::kYes) << why;
//   cups.AddQueue("office", &why);
//   ... cups.PrinterUri("office") ... cups.JobOutput(jobId) ...
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace skyquill::test {

class CupsServer {
 public:
  enum class Started {
    kYes,
    kUnavailable,  // no cupsd on this machine, or not root: skip
    kFailed,       // cupsd is there but did not come up: a fault
  };

  explicit CupsServer(int port = 631);
  ~CupsServer();  // stops
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  Started Start(std::string* why);
  void Stop();

  int Port() const { return port_; }
  std::string HostPort() const;  // "127.0.0.1:PORT", for -h of the commands
  std::string PrinterUri(const std::string& queue) const;
  const std::string& Dir() const { return dir_.Path(); }
  std::string OutputDir() const;

  // A raw queue, enabled and accepting, plus lpadmin `options`
  // (e.g. {"-o", "job-hold-until-default=indefinite"}).
  bool AddQueue(const std::string& name, std::string* why,
                const std::vector<std::string>& options = {});
  // Runs a CUPS command (lpadmin, lpstat, cupsdisable, ...) against this
  // server; its standard output, or false with the reason.
  bool Command(const std::string& program, std::vector<std::string> args,
               std::string* out);

  // What the device wrote for job `jobId`; empty when nothing.
  std::string JobOutput(int jobId) const;
  // Job attributes as the scheduler reports them: job-name,
  // job-originating-user-name, job-state (keyword). Empty when unknown.
  std::map<std::string, std::string> JobAttributes(int jobId) const;

  // The scheduler's error log, for failure messages.
  std::string ErrorLog() const;

 private:
  bool WriteConfiguration(std::string* why);
  bool WaitUntilListening(std::string* why);

  int port_;
  TempDir dir_;
  pid_t pid_ = -1;
};

// The cupsd program, or empty when this machine has none.
std::string FindCupsd();

}  // namespace skyquill::test
