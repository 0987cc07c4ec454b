// skyquill-bench-host: the host side of the upload benchmark. Loaded into an
// installation folder like any host, it binds the account service, starts a
// job, warms the token cache with a one-byte upload, then times one
// SkyquillDataUpload of the given file and prints one JSON line.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "skyquill/skyquill.h"
#include "skyquill_loader.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
  const bool ok = size >= 0 && std::fread(bytes.data(), 1, bytes.size(),
                                          file) == bytes.size();
  std::fclose(file);
  return ok;
}

// Peak resident size of this process since its exec, in KiB.
long PeakResidentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

int Fail(const char* what) {
  std::printf("{\"error\":\"%s\"}\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: skyquill-bench-host FILE PRODUCT DEVICE\n");
    return 2;
  }
  std::string error;
  const std::unique_ptr<skyquill::host::LoadedSkyquill> library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error);
  if (!library) return Fail("cannot load libskyquill.so");
  const skyquill::host::SkyquillExports& ex = library->Exports();
  auto init = ex.InitLumoModule;
  auto uninit = ex.UninitLumoModule;
  auto start = ex.StartSkyquill;
  auto upload = ex.SkyquillDataUpload;
  auto stop = ex.StopSkyquill;
  if (!init()) return Fail("InitLumoModule failed");

  const std::string product = argv[2];
  const std::string device = argv[3];
  std::string jobId;
  int32_t rc = start(SkyquillPrinter{"bench", product}, jobId);
  if (rc != 0) return Fail("StartSkyquill failed");
  const SkyquillJob job{jobId, 0, 0};

  // The first upload signs in for the print-cloud token; a host that prints
  // more than once pays that only once, so it stays out of the timing.
  const uint8_t warmUp = 0;
  std::string taskId;
  rc = upload(&warmUp, 1, product, device, job, taskId);
  if (rc != 0) return Fail("warm-up upload failed");

  std::vector<uint8_t> data;
  if (!ReadFile(argv[1], data)) return Fail("cannot read the print file");
  const auto begin = std::chrono::steady_clock::now();
  rc = upload(data.data(), data.size(), product, device, job, taskId);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - begin;

  stop(jobId);
  uninit();
  std::printf("{\"rc\":%d,\"seconds\":%.6f,\"bytes\":%zu,\"peakKiB\":%ld}\n",
              rc, took.count(), data.size(), PeakResidentKiB());
  return rc == 0 ? 0 : 1;
}
