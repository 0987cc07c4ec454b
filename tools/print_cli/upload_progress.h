// SPDX-License-Identifier: Apache-2.0
// Shows a person at a terminal that a long upload is still running (its size
// and the time so far) and, at the end, how fast it went.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace skyquill::print_cli {

// "812 bytes", "5.0 kB", "12.3 MB", "4.3 GB" (powers of 1000).
std::string FormatSize(uint64_t bytes);
// "sent 12.3 MB in 4.1 s (3.0 MB/s)".
std::string FormatThroughput(uint64_t bytes, std::chrono::duration<double> took);

class UploadProgress {
 public:
  // With `live` false (not a terminal) nothing is written while it runs;
  // else the line `prefix` began is redrawn with the size and time so far.
  UploadProgress(uint64_t bytes, bool live, std::ostream& out,
                 std::string prefix);
  ~UploadProgress();
  UploadProgress(const UploadProgress&) = delete;
  UploadProgress& operator=(const UploadProgress&) = delete;

  // Stops the running line and returns the time since construction.
  std::chrono::duration<double> Finish();

 private:
  void Run();

  const uint64_t bytes_;
  std::ostream& out_;
  const std::string prefix_;
  const std::chrono::steady_clock::time_point begin_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  size_t width_ = 0;  // of the longest running text shown
  std::thread thread_;
};

}  // namespace skyquill::print_cli
