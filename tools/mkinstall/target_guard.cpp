// SPDX-License-Identifier: Apache-2.0
// The guard compares normalised paths only: "/." or "a/../.." must not get
// past a comparison with "/".
#include "target_guard.h"

#include <system_error>

namespace skyquill::install {
namespace {

namespace fs = std::filesystem;

// True when `inner` is `outer` or lies below it, element by element.
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  // Comparing elements keeps /home/anna from counting as inside /home/ann, which a comparison of
  // string prefixes would allow.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path Normalised(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec) return {};
  return canonical.lexically_normal();
}

}  // namespace

fs::path NormalisedTarget(const std::string& operand) {
  if (operand.empty()) return {};
  std::error_code ec;
  const fs::path absolute = fs::absolute(operand, ec);
  if (ec) return {};
  fs::path normal = Normalised(absolute);
  // "dir/" keeps an empty last element; the folder is "dir".
  if (!normal.empty() && normal.filename().empty() &&
      normal != normal.root_path()) {
    // For "/srv/demo/" the last element is empty and the parent is "/srv/demo". The root also has
    // an empty last element but must stay as it is, hence the exception.
    normal = normal.parent_path();
  }
  return normal;
}

std::string TargetRefusal(const fs::path& target, const TargetFacts& facts,
                          bool force) {
  const std::string shown = target.string();
  if (target.empty() || !target.is_absolute()) {
    return "cannot tell where the folder is";
  }
  // The parent of "/srv" is "/", so it is refused here, while "/srv/demo" goes on to the next
  // checks.
  if (target == target.root_path() ||
      target.parent_path() == target.root_path()) {
    return "refusing to lay out " + shown + ": a system folder";
  }
  const std::pair<const char*, std::vector<fs::path>> kept[] = {
      {"a home folder", facts.homes},
      {"the folder of this tool", {facts.ownBinaryDir}},
      {"the current directory", {facts.workingDir}},
  };
  for (const auto& [what, places] : kept) {
    for (const fs::path& place : places) {
      if (place.empty()) continue;
      const fs::path normal = Normalised(place);
      // The place is the inner path: with the current directory /srv/work/a, the target /srv/work
      // is refused but /srv/work/a/b is not.
      if (IsWithin(normal, target)) {
        return "refusing to lay out " + shown + ": it is or holds " + what +
               " (" + normal.string() + ")";
      }
    }
  }

  std::error_code ec;
  // Does not follow a link, so a dangling one still counts as something that is there.
  const fs::file_status status = fs::symlink_status(target, ec);
  if (!fs::exists(status)) return {};
  const std::string otherwise =
      "; choose another folder, or add --force to replace it";
  if (fs::is_regular_file(status)) {
    return force ? std::string() : shown + " is a file" + otherwise;
  }
  if (!fs::is_directory(status)) {
    return "refusing to replace " + shown + ": neither a folder nor a file";
  }
  // An error while listing the folder does not count as empty; the marker or force must then
  // decide.
  if (fs::is_empty(target, ec) && !ec) return {};
  // Only the marker's presence counts; its text is not read.
  if (fs::exists(fs::symlink_status(target / kMarkerFile, ec))) return {};
  if (force) return {};
  return shown + " exists and is not an installation this tool made" +
         otherwise;
}

}  // namespace skyquill::install
