// SPDX-License-Identifier: Apache-2.0
// What every fuzz target shares: a scratch folder of its own and host
// settings that send the host logger's records nowhere, so millions of runs
// neither fill a disk nor slow down on a log file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace skyquill::fuzz {

// Made once per process, removed at exit. Also points the host settings at
// a file in it whose log file is /dev/null; `extraSettings` is a JSON object
// text merged into those settings ("{}" for none).
const std::string& ScratchDir(const std::string& extraSettings = "{}");

// Writes `size` bytes to `path`, replacing it; aborts when it cannot, as a
// target that silently reads an old file would fuzz nothing.
void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size);

// The input as text, zero bytes included.
inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace skyquill::fuzz
