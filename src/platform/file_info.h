// SPDX-License-Identifier: Apache-2.0
// File attributes and sizes, as the installation's readers need them.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::platform {

struct FileAttributes {
  bool isDirectory = false;
  // Neither a folder nor a device, pipe or socket.
  bool isRegularFile = false;
  uint64_t size = 0;
};

// False when the path names nothing.
bool GetFileAttributes(const std::string& path, FileAttributes* attributes);

// True when a file or folder of that name exists.
bool PathExists(const std::wstring& path);

// Opens the existing file without access rights, reads the low 32 bits of its
// size and closes it. False for a missing path or a folder.
bool GetFileSizeLow32(const std::wstring& path, uint32_t* size);

}  // namespace skyquill::platform
