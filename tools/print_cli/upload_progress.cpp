// SPDX-License-Identifier: Apache-2.0
// The running line is redrawn once a second from a thread of its own; the
// upload itself blocks the main thread inside the library.
#include "upload_progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace skyquill::print_cli {
namespace {

// A short upload shows no running line at all.
constexpr std::chrono::seconds kFirstShown{1};

std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string FormatSize(uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  const char* units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
    value /= 1000;
    ++unit;
  }
  return OneDecimal(value) + " " + units[unit];
}

// Under 0.1 s no rate is given: the time would round to almost nothing, and dividing by it would
// give a meaningless speed or divide by zero.
std::string FormatThroughput(uint64_t bytes,
                             std::chrono::duration<double> took) {
  const double seconds = took.count();
  std::string text = "sent " + FormatSize(bytes) + " in " +
                     (seconds < 0.1 ? std::string("under 0.1")
                                    : OneDecimal(seconds)) +
                     " s";
  if (seconds >= 0.1) {
    text += " (" +
            FormatSize(static_cast<uint64_t>(static_cast<double>(bytes) /
                                             seconds)) +
            "/s)";
  }
  return text;
}

UploadProgress::UploadProgress(uint64_t bytes, bool live, std::ostream& out,
                               std::string prefix)
    : bytes_(bytes),
      out_(out),
      prefix_(std::move(prefix)),
      begin_(std::chrono::steady_clock::now()) {
  // Started in the body, when the members Run() uses are all constructed. Without `live` there is
  // no thread, and the object is just a clock.
  if (live) thread_ = std::thread([this] { Run(); });
}

UploadProgress::~UploadProgress() { Finish(); }

void UploadProgress::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  auto next = begin_ + kFirstShown;
  // Wakes at each deadline to redraw, or at once when Finish() sets done_. If that happens within
  // the first second the body never runs and width_ stays 0.
  while (!wake_.wait_until(hold, next, [this] { return done_; })) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - begin_);
    const std::string running = FormatSize(bytes_) + ", " +
                                std::to_string(elapsed.count()) + " s";
    width_ = std::max(width_, running.size());
    out_ << "\r" << prefix_ << running << std::flush;
    // Counted from the last deadline, not from now, so the time spent drawing does not add up to a
    // drift.
    next += std::chrono::seconds(1);
  }
  // Back to where the line stood, so the caller's "ok" follows the prefix.
  if (width_ > 0) {
    // Spaces cover the longest text shown, 13 characters for "12.3 MB, 10 s"; then the prefix is
    // written again to put the cursor behind it.
    out_ << "\r" << prefix_ << std::string(width_, ' ') << "\r" << prefix_
         << std::flush;
  }
}

std::chrono::duration<double> UploadProgress::Finish() {
  // Taken before the join, so clearing the line does not count as upload time.
  const auto took = std::chrono::steady_clock::now() - begin_;
  {
    // Setting done_ under the lock keeps the wake-up from falling between Run()'s test and its
    // sleep.
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  wake_.notify_all();
  // Not joinable after an earlier Finish() or without `live`, so the destructor can call it again.
  if (thread_.joinable()) thread_.join();
  return took;
}

}  // namespace skyquill::print_cli
