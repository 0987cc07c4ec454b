// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the benchmark's client programs.
#include "bench_child.h"

#include <cstdio>
#include <iostream>

namespace skyquill::bench {
namespace {

// Reads memory figures from the kernel's status text, loads a print file whole, and trades lines
// with the driver over the standard streams. Both figures go through one scan, which matches the
// field name plus its colon at the start of a line and leaves -1 when no line matches. Output is
// written as one JSON text plus a newline and flushed at once.
long StatusKiB(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  const std::string prefix = std::string(field) + ":";
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (prefix.compare(0, prefix.size(), line, prefix.size()) == 0) {
      std::sscanf(line + prefix.size(), "%ld", &kib);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

}  // namespace

bool ReadPrintFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // The size comes from seeking to the end, so the path must name a seekable file. A short read
  // counts as failure, with *bytes already resized by then.
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  return ok;
}

long PeakResidentKiB() { return StatusKiB("VmHWM"); }
long ResidentKiB() { return StatusKiB("VmRSS"); }

void Emit(const nlohmann::json& line) {
  const std::string text = line.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void WaitForGo() {
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace skyquill::bench
