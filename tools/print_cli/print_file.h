// SPDX-License-Identifier: Apache-2.0
// Reading the file to print, refusing what is no print file (a folder, a
// device, a pipe) with one line that says so instead of a failed allocation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skyquill::print_cli {

enum class PathKind { kMissing, kFolder, kRegularFile, kOther };

// What `path` names and, for a regular file, its size.
PathKind KindOfPath(const std::string& path, uint64_t* size);

// Empty when `bytes` holds the whole file; else why it cannot be printed,
// one line naming the path.
std::string ReadPrintFile(const std::string& path, std::vector<uint8_t>& bytes);

// True when standard output is a terminal a person watches. Per platform.
bool StandardOutputIsTerminal();

}  // namespace skyquill::print_cli
