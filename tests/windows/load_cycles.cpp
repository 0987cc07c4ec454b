// SPDX-License-Identifier: Apache-2.0
// load_cycles.exe [--rounds R] [--cycles N] [--init] DLL...: loads and frees
// each DLL N times per round, the DLLs' rounds interleaved, and prints the
// growth of the process's working set, private bytes and heap in use per
// cycle (median, min and max over the rounds). With --init each cycle also
// runs InitLumoModule and UninitLumoModule, which needs the host's
// installation around this program. A figure, not a test.
#include <windows.h>
// After windows.h: psapi.h needs its types.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Usage {
  double workingSetKiB;
  double privateKiB;
  double heapKiB;
};

// Bytes of the blocks in use in every heap of the process (Wine reports no
// private bytes; its heaps can be walked).
double BusyHeapKiB() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  double total = 0;
  for (DWORD h = 0; h < count && h < 256; ++h) {
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heaps[h]);
    while (HeapWalk(heaps[h], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[h]);
  }
  return total / 1024.0;
}

Usage Now() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(),
                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof(counters));
  return {counters.WorkingSetSize / 1024.0, counters.PrivateUsage / 1024.0,
          BusyHeapKiB()};
}

bool Cycle(const std::string& dll, bool init) {
  HMODULE module = LoadLibraryA(dll.c_str());
  if (module == nullptr) return false;
  if (init) {
    auto initFn = reinterpret_cast<bool (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "InitLumoModule")));
    auto uninitFn = reinterpret_cast<void (*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "UninitLumoModule")));
    if (initFn != nullptr && uninitFn != nullptr) {
      initFn();
      uninitFn();
    }
  }
  FreeLibrary(module);
  return true;
}

std::string Row(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof(text), "%7.2f [%6.2f, %6.2f]",
                values[values.size() / 2], values.front(), values.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int cycles = 200;
  bool init = false;
  std::vector<std::string> dlls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      cycles = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--init") == 0) {
      init = true;
    } else {
      dlls.push_back(argv[i]);
    }
  }
  if (dlls.empty()) {
    std::fprintf(stderr,
                 "usage: load_cycles.exe [--rounds R] [--cycles N] [--init] "
                 "DLL...\n");
    return 2;
  }
  // Ten cycles each first, so one-time costs (the loader's caches, the
  // first TLS slots) stay out of the figures.
  for (const std::string& dll : dlls) {
    for (int c = 0; c < 10; ++c) {
      if (!Cycle(dll, init)) {
        std::fprintf(stderr, "cannot load %s: %lu\n", dll.c_str(),
                     GetLastError());
        return 1;
      }
    }
  }
  std::vector<std::vector<double>> workingSet(dlls.size());
  std::vector<std::vector<double>> privateBytes(dlls.size());
  std::vector<std::vector<double>> heapBytes(dlls.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t d = 0; d < dlls.size(); ++d) {
      const Usage before = Now();
      for (int c = 0; c < cycles; ++c) Cycle(dlls[d], init);
      const Usage after = Now();
      workingSet[d].push_back((after.workingSetKiB - before.workingSetKiB) /
                              cycles);
      privateBytes[d].push_back((after.privateKiB - before.privateKiB) /
                                cycles);
      heapBytes[d].push_back((after.heapKiB - before.heapKiB) / cycles);
    }
  }
  std::printf(
      "KiB per load/unload cycle%s, %d rounds of %d cycles: median "
      "[min, max]\n",
      init ? " with Init/Uninit" : "", rounds, cycles);
  std::printf("%-24s %-24s %-24s %-24s\n", "DLL", "working set",
              "private bytes", "heap in use");
  for (size_t d = 0; d < dlls.size(); ++d) {
    std::printf("%-24s %-24s %-24s %-24s\n", dlls[d].c_str(),
                Row(workingSet[d]).c_str(), Row(privateBytes[d]).c_str(),
                Row(heapBytes[d]).c_str());
  }
  return 0;
}
