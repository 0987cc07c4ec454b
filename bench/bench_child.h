// SPDX-License-Identifier: Apache-2.0
// What the benchmark's two client programs (the host and the reference)
// share: reading the print file, their memory figures, the driver's go
// signal and one JSON line per phase on standard output.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace skyquill::bench {

bool ReadPrintFile(const std::string& path, std::vector<uint8_t>* bytes);

// VmHWM and VmRSS of this process, in KiB; -1 when unreadable.
long PeakResidentKiB();
long ResidentKiB();
// Heap bytes in use: in skyquill-bench-host what the allocator counts as
// used (all arenas); in skyquill-bench-cycles-host, which counts every
// allocation and free of the process, the bytes of the blocks still live.
uint64_t HeapInUseBytes();

// One line for the driver; flushed, since the driver waits on it.
void Emit(const nlohmann::json& line);
// Blocks until the driver writes a line (it does once the cloud is idle).
// Run by hand, with standard input at its end, it returns at once.
void WaitForGo();

}  // namespace skyquill::bench
