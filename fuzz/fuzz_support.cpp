// SPDX-License-Identifier: Apache-2.0
// Scratch folder and quiet host settings for the fuzz targets.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace skyquill::fuzz {
namespace {

// Held as a function-local static in ScratchDir, so the folder goes at normal process exit; an
// abort or trap skips the destructor and leaves it behind.
struct Scratch {
  std::string path;
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& ScratchDir(const std::string& extraSettings) {
  static Scratch scratch;
  // A filled path marks the setup as done, so only the first call's extraSettings count.
  if (!scratch.path.empty()) return scratch.path;
  // Memory-backed where there is one: some targets write a file per run.
  const char* base = std::getenv("TMPDIR");
  std::string folder = base && *base ? base : "/tmp";
  std::error_code ec;
  // Tests the pointer, not the text: a TMPDIR that is set but empty gives /tmp, never /dev/shm.
  if (!base && std::filesystem::is_directory("/dev/shm", ec)) {
    folder = "/dev/shm";
  }
  std::string pattern = folder + "/skyquill-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) std::abort();
  scratch.path = pattern;

  nlohmann::json settings = nlohmann::json::parse(extraSettings);
  // Set after parsing, so it overrides a caller's logFile, whereas a caller's userAppData is kept.
  settings["logFile"] = "/dev/null";
  if (!settings.contains("userAppData")) {
    settings["userAppData"] = scratch.path + "/user";
  }
  const std::string file = scratch.path + "/host_settings.json";
  const std::string text = settings.dump();
  WriteFileOrDie(file, reinterpret_cast<const uint8_t*>(text.data()),
                 text.size());
  setenv("SKYQUILL_HOST_SETTINGS", file.c_str(), 1);
  setenv("SKYQUILL_COMMON_APPDATA", (scratch.path + "/common").c_str(), 1);
  return scratch.path;
}

void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size) {
  std::error_code ec;
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data),
            static_cast<std::streamsize>(size));
  // Closing flushes buffered bytes, so the check must follow it to catch a late write failure; a
  // failed open or folder creation also ends there.
  out.close();
  if (!out) std::abort();
}

}  // namespace skyquill::fuzz
