// SPDX-License-Identifier: Apache-2.0
// skyquill-bench-host: the host side of the benchmark. Installed in an
// installation folder like any host, it loads the library at run time and
// reports one JSON line per phase:
//   upload FILE PRODUCT DEVICE        warm print of one byte, then times one
//                                     SkyquillDataUpload of FILE
//   repeat N FILE PRODUCT DEVICE      the same with N timed uploads, for a
//                                     profiler
//   print FILE PRODUCT DEVICE         times a first and a second
//                                     StartSkyquill + SkyquillDataUpload
//   concurrent N FILE PRODUCT DEVICE  times N uploads at once
//   cycles N FILE PRODUCT DEVICE      N start/upload/stop cycles, memory
//                                     after 10 and after N
// Between a "ready" (or "first") line and the timed phase it waits for the
// driver's go, which comes once the cloud is idle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.h"
#include "skyquill/skyquill.h"
#include "skyquill_loader.h"

namespace {

using skyquill::bench::Emit;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

int Fail(const std::string& what, int32_t rc = 0) {
  Emit({{"phase", "error"}, {"error", what}, {"rc", rc}});
  return 1;
}

struct Host {
  skyquill::host::SkyquillExports ex;
  std::string product;
  std::string device;

  int32_t Start(std::string* jobId) const {
    return ex.StartSkyquill(SkyquillPrinter{"bench", product}, *jobId);
  }
  int32_t Upload(const std::string& jobId, const uint8_t* data, size_t size,
                 std::string* taskId) const {
    return ex.SkyquillDataUpload(data, size, product, device,
                                 SkyquillJob{jobId, 0, 0}, *taskId);
  }
};

// `count` uploads released together; the time runs until the last is back.
int32_t UploadsAtOnce(const Host& host, const std::string& jobId, int count,
                      const uint8_t* data, size_t size,
                      std::vector<std::string>* tasks, double* seconds) {
  tasks->assign(count, "");
  std::vector<int32_t> rc(count, -1);
  std::atomic<int> waiting{count};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < count; ++k) {
    threads.emplace_back([&, k] {
      --waiting;
      while (!go.load()) std::this_thread::yield();
      rc[k] = host.Upload(jobId, data, size, &(*tasks)[k]);
    });
  }
  while (waiting.load() > 0) std::this_thread::yield();
  const auto begin = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  *seconds = SecondsSince(begin);
  for (int32_t r : rc) {
    if (r != 0) return r;
  }
  return 0;
}

// `times` uploads of FILE after the warm one; more than one only for a
// profiler, so that the steady state outweighs the start.
int UploadMode(const Host& host, const std::string& file, int times) {
  std::string jobId, warmTask, task;
  int32_t rc = host.Start(&jobId);
  if (rc != 0) return Fail("StartSkyquill", rc);
  // The first upload signs in for the print-cloud token and opens the
  // connection; a host that prints more than once pays that only once.
  const uint8_t oneByte = 0;
  rc = host.Upload(jobId, &oneByte, 1, &warmTask);
  if (rc != 0) return Fail("warm-up SkyquillDataUpload", rc);
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  Emit({{"phase", "ready"}, {"tasks", {warmTask}}});
  skyquill::bench::WaitForGo();
  std::vector<double> each;
  std::vector<std::string> tasks;
  for (int k = 0; k < times; ++k) {
    const auto begin = Clock::now();
    rc = host.Upload(jobId, data.data(), data.size(), &task);
    each.push_back(SecondsSince(begin));
    if (rc != 0) return Fail("SkyquillDataUpload", rc);
    tasks.push_back(task);
  }
  host.ex.StopSkyquill(jobId);
  Emit({{"phase", "done"},
        {"seconds", each.front()},
        {"each", each},
        {"tasks", tasks},
        {"bytes", data.size()},
        {"peakKiB", skyquill::bench::PeakResidentKiB()}});
  return 0;
}

int PrintMode(const Host& host, const std::string& file) {
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  std::string tasks[2];
  std::string jobs[2];
  for (int k = 0; k < 2; ++k) {
    if (k == 1) skyquill::bench::WaitForGo();
    const auto begin = Clock::now();
    int32_t rc = host.Start(&jobs[k]);
    if (rc != 0) return Fail("StartSkyquill", rc);
    rc = host.Upload(jobs[k], data.data(), data.size(), &tasks[k]);
    const double seconds = SecondsSince(begin);
    if (rc != 0) return Fail("SkyquillDataUpload", rc);
    Emit({{"phase", k == 0 ? "first" : "done"},
          {"seconds", seconds},
          {"tasks", {tasks[k]}}});
  }
  for (const std::string& job : jobs) host.ex.StopSkyquill(job);
  return 0;
}

int ConcurrentMode(const Host& host, int count, const std::string& file) {
  std::string jobId;
  int32_t rc = host.Start(&jobId);
  if (rc != 0) return Fail("StartSkyquill", rc);
  std::vector<std::string> tasks;
  double seconds = 0;
  // As many connections as the timed round will want, and the token.
  const uint8_t oneByte = 0;
  rc = UploadsAtOnce(host, jobId, count, &oneByte, 1, &tasks, &seconds);
  if (rc != 0) return Fail("warm-up SkyquillDataUpload", rc);
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  Emit({{"phase", "ready"}, {"tasks", tasks}});
  skyquill::bench::WaitForGo();
  rc = UploadsAtOnce(host, jobId, count, data.data(), data.size(), &tasks,
                     &seconds);
  if (rc != 0) return Fail("SkyquillDataUpload", rc);
  host.ex.StopSkyquill(jobId);
  Emit({{"phase", "done"}, {"seconds", seconds}, {"tasks", tasks}});
  return 0;
}

// Heap bytes per entry of a map shaped like the job registry (a GUID text
// of the host's form to a 32-bit status), measured here.
double RegistryShapedEntryBytes(int entries) {
  const std::string sample = "{00000000-0000-0000-0000-000000000000}";
  const uint64_t before = skyquill::bench::HeapInUseBytes();
  auto registry = std::make_unique<std::map<std::string, int32_t>>();
  for (int k = 0; k < entries; ++k) {
    std::string key = sample;
    const std::string n = std::to_string(k);
    key.replace(key.size() - 1 - n.size(), n.size(), n);
    registry->emplace(std::move(key), 0);
  }
  const uint64_t after = skyquill::bench::HeapInUseBytes();
  return static_cast<double>(after - before) / entries;
}

int CyclesMode(const Host& host, int cycles, const std::string& file) {
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  // The heap every 10 cycles: what a kept connection holds comes and goes by
  // tens of KiB, so only the slope over all of them shows what stays.
  std::vector<uint64_t> heapEvery10;
  for (int k = 1; k <= cycles; ++k) {
    std::string jobId, task;
    int32_t rc = host.Start(&jobId);
    if (rc != 0) return Fail("StartSkyquill", rc);
    rc = host.Upload(jobId, data.data(), data.size(), &task);
    if (rc != 0) return Fail("SkyquillDataUpload", rc);
    host.ex.StopSkyquill(jobId);
    if (k % 10 == 0) heapEvery10.push_back(skyquill::bench::HeapInUseBytes());
    if (k == 10 || k == cycles) {
      Emit({{"phase", "cycle"},
            {"cycle", k},
            {"rssKiB", skyquill::bench::ResidentKiB()},
            {"heapBytes", skyquill::bench::HeapInUseBytes()},
            {"tasks", {task}}});
    }
  }
  Emit({{"phase", "done"},
        {"heapEvery10", heapEvery10},
        {"registryEntryBytes", RegistryShapedEntryBytes(cycles)}});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool counted = !args.empty() &&
                       (args[0] == "concurrent" || args[0] == "cycles" ||
                        args[0] == "repeat");
  if (args.size() != (counted ? 5u : 4u)) {
    std::fprintf(stderr,
                 "usage: skyquill-bench-host upload|print FILE PRODUCT DEVICE\n"
                 "       skyquill-bench-host concurrent|cycles|repeat N FILE PRODUCT "
                 "DEVICE\n");
    return 2;
  }
  std::string error;
  const std::unique_ptr<skyquill::host::LoadedSkyquill> library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error);
  if (!library) return Fail("cannot load the library");
  Host host{library->Exports(), args[counted ? 3 : 2], args[counted ? 4 : 3]};
  if (!host.ex.InitLumoModule()) return Fail("InitLumoModule");
  const std::string& file = args[counted ? 2 : 1];
  const int count = counted ? std::atoi(args[1].c_str()) : 0;
  int result = 2;
  if (args[0] == "upload") {
    result = UploadMode(host, file, 1);
  } else if (args[0] == "repeat" && count > 0) {
    result = UploadMode(host, file, count);
  } else if (args[0] == "print") {
    result = PrintMode(host, file);
  } else if (args[0] == "concurrent" && count > 0) {
    result = ConcurrentMode(host, count, file);
  } else if (args[0] == "cycles" && count >= 10) {
    result = CyclesMode(host, count, file);
  } else {
    result = Fail("unknown mode");
  }
  host.ex.UninitLumoModule();
  return result;
}
