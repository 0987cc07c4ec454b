// SPDX-License-Identifier: Apache-2.0
// The host process's own executable and path arithmetic on it.
// Fixed relative paths are written in Windows form ("\config\cacert.pem");
// the join turns the separator into the platform's own.
#pragma once

#include <cstddef>
#include <string>

namespace skyquill::platform {

// MAX_PATH: every executable-relative path fits this many characters with its
// terminating zero, or the operation fails.
constexpr size_t kMaxPath = 260;

// Full path of the process's executable (not of this library); empty on
// failure or when it does not fit kMaxPath.
std::string ExecutablePathA();
std::wstring ExecutablePathW();

// Removes the last path element in place; false when there is none.
bool RemoveFileSpec(std::string& path);
bool RemoveFileSpec(std::wstring& path);

// Appends a relative path (backslash-separated, leading backslash optional)
// with exactly one separator between the two; false when the result would
// not fit `capacity` characters including the terminating zero.
bool AppendPath(std::wstring& base, const std::wstring& relative,
                size_t capacity = kMaxPath);

// Concatenates a directory and a relative path that begins with a backslash,
// as text, converting the separators to the platform's. Empty when the
// directory is empty, so an unknown directory never turns the relative path
// into one below the file-system root.
std::string JoinPath(const std::string& directory, const std::string& relative);

// The platform's form of a Windows-form relative path.
std::string NativeSeparators(const std::string& path);
std::wstring NativeSeparators(const std::wstring& path);

// Test-only: makes ExecutablePathA/W report `path` instead of the real
// executable. An empty path restores the real one.
void SetExecutablePathForTesting(const std::string& path);

}  // namespace skyquill::platform
