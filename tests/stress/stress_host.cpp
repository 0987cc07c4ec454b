// SPDX-License-Identifier: Apache-2.0
// skyquill-stresshost: a host that drives the library hard, for the thread
// sanitizer's stress run and the leak check. It loads the library from its
// own folder like a real host and prints one JSON line of call counts and
// result codes (never a job's or task's identifier, never a header).
//
//   stress THREADS SECONDS PRODID DEVID   threads mixing start, upload,
//                                         cancel and stop until the time ends
//   cycles COUNT BYTES PRODID DEVID       init, COUNT x (start, upload of
//                                         BYTES, stop), uninit
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "skyquill/skyquill.h"
#include "skyquill_loader.h"

// Present only in a build with the leak sanitizer.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

using skyquill::host::SkyquillExports;

void Emit(const nlohmann::json& line) {
  std::puts(line.dump().c_str());
  std::fflush(stdout);
}

// Result codes per function, merged from every thread.
class Tally {
 public:
  void Add(const char* function, int32_t rc) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++codes_[function][std::to_string(rc)];
  }
  nlohmann::json Json() const {
    std::lock_guard<std::mutex> lock(mutex_);
    nlohmann::json codes = nlohmann::json::object(), calls;
    for (const auto& [function, byCode] : codes_) {
      long total = 0;
      for (const auto& [code, count] : byCode) total += count;
      codes[function] = byCode;
      calls[function] = total;
    }
    return {{"calls", calls}, {"codes", codes}};
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::string, long>> codes_;
};

std::string Document(size_t bytes) {
  std::string data(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 131 + 7);
  return data;
}

// One start/upload/(cancel)/stop round. `variant` varies the mix so that
// the threads are at different steps at any moment.
void Round(const SkyquillExports& ex, Tally& tally, const std::string& data,
           const std::string& prodId, const std::string& devId,
           unsigned variant) {
  std::string jobId;
  const int32_t started =
      ex.StartSkyquill(SkyquillPrinter{"stress", prodId}, jobId);
  tally.Add("start", started);
  const SkyquillJob job{started == 0 ? jobId : "", 3, -1};
  const unsigned uploads = variant % 4 == 0 ? 2 : 1;
  for (unsigned u = 0; u < uploads; ++u) {
    std::string taskId;
    const int32_t uploaded = ex.SkyquillDataUpload(
        reinterpret_cast<const uint8_t*>(data.data()), data.size(), prodId,
        devId, job, taskId);
    tally.Add("upload", uploaded);
    // Each task is cancelled at most once: a second cancel is refused.
    if (uploaded == 0 && variant % 3 != 0) {
      tally.Add("cancel", ex.CancelSkyquill(taskId));
    }
  }
  tally.Add("stop", ex.StopSkyquill(jobId));
}

int Stress(const SkyquillExports& ex, int threads, int seconds,
           const std::string& prodId, const std::string& devId) {
  Tally tally;
  if (!ex.InitLumoModule()) {
    Emit({{"cmd", "stress"}, {"error", "InitLumoModule failed"}});
    return 2;
  }
  const std::string data = Document(4096);
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // At least one round each, however slow the machine.
      unsigned i = static_cast<unsigned>(t);
      do {
        Round(ex, tally, data, prodId, devId, i++);
      } while (std::chrono::steady_clock::now() < end);
    });
  }
  go = true;
  for (auto& thread : pool) thread.join();
  ex.UninitLumoModule();
  nlohmann::json line = tally.Json();
  line["cmd"] = "stress";
  line["threads"] = threads;
  line["seconds"] = seconds;
  Emit(line);
  return 0;
}

int Cycles(const SkyquillExports& ex, int count, size_t bytes,
           const std::string& prodId, const std::string& devId) {
  Tally tally;
  if (!ex.InitLumoModule()) {
    Emit({{"cmd", "cycles"}, {"error", "InitLumoModule failed"}});
    return 2;
  }
  const std::string data = Document(bytes);
  for (int i = 0; i < count; ++i) {
    // Variant 3: one upload, not cancelled.
    Round(ex, tally, data, prodId, devId, 3);
  }
  ex.UninitLumoModule();
  nlohmann::json line = tally.Json();
  line["cmd"] = "cycles";
  // What is still allocated and unreachable now, after the last cycle and
  // before the library is unloaded; the process exit's own check follows.
  line["leakCheck"] = __lsan_do_recoverable_leak_check
                          ? (__lsan_do_recoverable_leak_check() ? "leaks"
                                                                : "clean")
                          : "unavailable";
  Emit(line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 5 || (args[0] != "stress" && args[0] != "cycles")) {
    std::fputs("usage: skyquill-stresshost stress THREADS SECONDS PRODID DEVID"
               "\n       skyquill-stresshost cycles COUNT BYTES PRODID DEVID\n",
               stderr);
    return 2;
  }
  std::string error;
  std::unique_ptr<skyquill::host::LoadedSkyquill> library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error);
  if (!library) {
    Emit({{"cmd", "load"}, {"error", error}});
    return 2;
  }
  const int first = std::atoi(args[1].c_str());
  const int second = std::atoi(args[2].c_str());
  if (first <= 0 || second <= 0) return 2;
  const SkyquillExports ex = library->Exports();
  // Ends like a host that exits without unloading the library: what the
  // library keeps for its lifetime stays reachable, so the leak check at
  // exit sees only what the calls lost.
  static skyquill::host::LoadedSkyquill* const kept = library.release();
  (void)kept;
  return args[0] == "stress"
             ? Stress(ex, first, second, args[3], args[4])
             : Cycles(ex, first, static_cast<size_t>(second), args[3],
                      args[4]);
}
