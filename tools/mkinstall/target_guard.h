// SPDX-License-Identifier: Apache-2.0
// What skyquill-mkinstall may replace. Replacing a folder removes all of it,
// so the decision is made on the normalised path, before anything is
// written, from facts the caller gathers about the process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace skyquill::install {

// Left in every folder the tool lays out, so that a later run knows the
// folder is its own to replace.
inline constexpr char kMarkerFile[] = ".skyquill-mkinstall";

struct TargetFacts {
  std::filesystem::path ownBinaryDir;        // the folder of the tool
  std::filesystem::path workingDir;          // the current directory
  std::vector<std::filesystem::path> homes;  // $HOME and the user's entry
};

// The operand made absolute and normalised: "..", "." and symbolic links
// resolved as far as the path exists. Empty when that fails.
std::filesystem::path NormalisedTarget(const std::string& operand);

// Why `target` (normalised) must not be laid out; empty when it may be.
// The root, a folder right below it, a home folder, the tool's own folder,
// the current directory and any folder above one of these are refused even
// with `force`; a non-empty folder without the marker, or a file, only
// without it.
std::string TargetRefusal(const std::filesystem::path& target,
                          const TargetFacts& facts, bool force);

}  // namespace skyquill::install
