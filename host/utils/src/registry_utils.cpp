// SPDX-License-Identifier: Apache-2.0
// The registry as a folder tree below the "registryRoot" host setting:
// <root>/HKEY_USERS/<key>/<key>/.../<value name>, one folder per key and one
// file per string value holding its UTF-8 text exactly (no newline added).
// Names match case-insensitively (ASCII), as registry names do; a key or
// value name that could leave the tree ("", ".", "..", or with "/") is refused.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "host_settings.h"
#include "papyra_util.h"
#include "platform/code_page.h"

namespace PapyraUtil {
namespace RegistryUtils {
namespace {

// The name a value without a name (the key's default value) is stored under.
constexpr char kDefaultValueFile[] = "@";

bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool RootFolderName(HKEY root, std::string& name) {
  if (root == HKEY_USERS) {
    name = "HKEY_USERS";
    return true;
  }
  return false;
}

// Components of a backslash-separated key path; false when one is unsafe.
bool SplitKey(const std::wstring& subKey, std::vector<std::string>& parts) {
  const std::string text = skyquill::platform::WideToNarrow(subKey);
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, '\\')) {
    if (part.empty()) continue;  // "a\\b" and a leading "\" mean the same key
    if (!SafeName(part)) return false;
    parts.push_back(part);
  }
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The existing entry of `folder` that matches `name` ignoring ASCII case;
// `name` itself when there is none.
std::string MatchEntry(const std::string& folder, const std::string& name) {
  struct stat info {};
  if (lstat((folder + "/" + name).c_str(), &info) == 0) return name;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string found = name;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool ValueFileName(const std::wstring& valueName, std::string& name) {
  name = valueName.empty() ? std::string(kDefaultValueFile)
                           : skyquill::platform::WideToNarrow(valueName);
  return SafeName(name);
}

// Resolves root and key into a folder path; creates missing folders when
// `create` is set.
bool KeyFolder(HKEY root, const std::wstring& subKey, bool create,
               std::string& folder) {
  std::string rootName;
  std::vector<std::string> parts;
  if (!RootFolderName(root, rootName) || !SplitKey(subKey, parts)) return false;
  const std::string base = ovutils::Settings().registryRoot;
  if (base.empty()) return false;
  if (create && !ovutils::MakeFolders(base)) return false;
  folder = base;
  parts.insert(parts.begin(), rootName);
  for (const auto& part : parts) {
    folder += "/" + MatchEntry(folder, part);
    if (IsDirectory(folder)) continue;
    if (!create) return false;
    if (mkdir(folder.c_str(), 0700) != 0 && !IsDirectory(folder)) return false;
  }
  return true;
}

}  // namespace

bool GetValue(HKEY root, const std::wstring& subKey,
              const std::wstring& valueName, std::wstring& value,
              uint32_t /*accessMask: the store has no access control*/) {
  try {
    std::string folder;
    std::string file;
    if (!KeyFolder(root, subKey, false, folder) ||
        !ValueFileName(valueName, file)) {
      return false;
    }
    const std::string path = folder + "/" + MatchEntry(folder, file);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return false;
    value = skyquill::platform::NarrowToWide(text.str());
    return true;
  } catch (...) {
    return false;
  }
}

bool SetValue(HKEY root, const std::wstring& subKey,
              const std::wstring& valueName, const std::wstring& value) {
  try {
    std::string folder;
    std::string file;
    if (!ValueFileName(valueName, file) ||
        !KeyFolder(root, subKey, true, folder)) {
      return false;
    }
    const std::string path = folder + "/" + MatchEntry(folder, file);
    // Written beside and renamed over, so a reader never sees half a value.
    static std::atomic<unsigned> serial{0};
    const std::string temporary = path + ".tmp" + std::to_string(getpid()) +
                                  "." + std::to_string(serial++);
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) return false;
      out << skyquill::platform::WideToNarrow(value);
      out.flush();
      if (!out) {
        std::remove(temporary.c_str());
        return false;
      }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      std::remove(temporary.c_str());
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace RegistryUtils
}  // namespace PapyraUtil
