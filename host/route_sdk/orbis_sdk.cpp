// SPDX-License-Identifier: Apache-2.0
// Route SDK stand-in: routes come from the JSON file named in the init record;
// every call is recorded in the cache folder so tests can see what the
// product handed over.
#include "orbis_sdk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// Keeps each session in a heap-allocated Instance that the caller holds as an opaque handle.
// OrbisInit saves its raw arguments, loads the routes and hands the instance over only when the
// result is 0; GetServiceUrlByKey then answers from memory, without rereading the file, until
// OrbisUnInit deletes the instance. The latest cache folder is shared between sessions, and one
// mutex guards both it and the log appends. URLs leave as separate heap copies, so they outlive
// the handle but must come back through ReleaseMemoryInOrbis.
constexpr int32_t kOk = 0;
constexpr int32_t kNoRoute = 1;
constexpr int32_t kBadArgument = 2;
constexpr int32_t kConfigUnreadable = 3;

// Filled during Init and only read afterwards. With no "routes" object in the file, routes stays
// null and every lookup ends in kNoRoute.
struct Instance {
  std::string cacheFolder;
  std::string country;
  std::set<std::string> services;
  nlohmann::json routes;
  bool nullUrl = false;
};

// Not recursive: code holding this lock must not call AppendCall or CurrentFolder, which take it
// themselves.
std::mutex& StateMutex() {
  static std::mutex m;
  return m;
}

// Calls that carry no handle (a null handle, a released URL) are recorded in
// the cache folder of the latest OrbisInit.
std::string& LastCacheFolder() {
  static std::string folder;
  return folder;
}

// A field may lack its terminating zero; never read past it.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// An empty folder means nothing is recorded. The file is opened per call and closed before the
// lock is released, so lines from concurrent threads do not mix.
void AppendCall(const std::string& folder, const std::string& line) {
  if (folder.empty()) return;
  std::lock_guard<std::mutex> lock(StateMutex());
  std::ofstream out(std::filesystem::path(folder) / "calls.log",
                    std::ios::app | std::ios::binary);
  out << line << '\n';
}

// Returns a copy, so the lock is already released when the result is passed on to AppendCall.
std::string CurrentFolder() {
  std::lock_guard<std::mutex> lock(StateMutex());
  return LastCacheFolder();
}

// Both files are replaced on each init, unlike calls.log, which grows. The list is written from
// the caller's array rather than from the set, so order and duplicates stay visible.
void RecordInit(const std::string& folder, const OrbisInitInfo& info,
                const std::set<std::string>& names,
                const OrbisServiceList* services) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  {
    std::ofstream out(std::filesystem::path(folder) / "init_record.bin",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
  }
  std::ofstream out(std::filesystem::path(folder) / "service_list.txt",
                    std::ios::binary | std::ios::trunc);
  if (services && services->services) {
    for (int32_t i = 0; i < services->count; ++i) {
      const char* slot = services->services[i];
      out << std::string(slot, strnlen(slot, kOrbisServiceNameSize)) << '\n';
    }
  }
}

// The return value tells whether the file was usable; initResult separately carries the outcome
// the file asks for and stays unchanged when the member is absent.
int32_t LoadConfig(const std::string& path, Instance& instance,
                   int32_t& initResult) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kConfigUnreadable;
  nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
  if (config.is_discarded() || !config.is_object()) return kConfigUnreadable;
  // Only an integer the result code can hold: a float, or a value that a
  // conversion would wrap (4294967296 to 0, success), is a broken file.
  auto result = config.find("initResult");
  if (result != config.end()) {
    // Must come before the signed test, which also accepts unsigned numbers: 18446744073709551615
    // read as int64_t would become -1 and pass the range check.
    if (result->is_number_unsigned()) {
      const auto value = result->get<uint64_t>();
      if (value > static_cast<uint64_t>(INT32_MAX)) return kConfigUnreadable;
      initResult = static_cast<int32_t>(value);
    } else if (result->is_number_integer()) {
      const auto value = result->get<int64_t>();
      if (value < INT32_MIN || value > INT32_MAX) return kConfigUnreadable;
      initResult = static_cast<int32_t>(value);
    } else {
      return kConfigUnreadable;
    }
  }
  // A nullUrl of another type throws here, which OrbisInit turns into kConfigUnreadable.
  instance.nullUrl = config.value("nullUrl", false);
  auto routes = config.find("routes");
  if (routes != config.end() && routes->is_object()) instance.routes = *routes;
  return kOk;
}

// *handle is written only on success. With "initResult": 7 in a readable file, LoadConfig returns
// 0, rc becomes 7, "OrbisInit 7" is logged and the instance is freed on return.
int32_t Init(const OrbisInitInfo* info, const OrbisServiceList* services,
             OrbisHandle* handle) {
  if (!info || !handle) return kBadArgument;
  const std::string folder = FieldText(info->cacheFolderPath);
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    LastCacheFolder() = folder;
  }
  std::set<std::string> names;
  if (services && services->services) {
    for (int32_t i = 0; i < services->count; ++i) {
      const char* slot = services->services[i];
      names.insert(std::string(slot, strnlen(slot, kOrbisServiceNameSize)));
    }
  }
  RecordInit(folder, *info, names, services);

  auto instance = std::make_unique<Instance>();
  instance->cacheFolder = folder;
  instance->country = FieldText(info->countryCode);
  instance->services = names;
  int32_t rc = kBadArgument;
  // Without at least one service the config file is not opened and the result stays kBadArgument,
  // though the call is still recorded.
  if (services && services->services && services->count > 0) {
    int32_t initResult = kOk;
    rc = LoadConfig(FieldText(info->configFilePath), *instance, initResult);
    if (rc == kOk) rc = initResult;
  }
  AppendCall(folder, "OrbisInit " + std::to_string(rc));
  if (rc == kOk) *handle = instance.release();
  return rc;
}

// The country's own route wins over the default one.
const nlohmann::json* FindUrl(const Instance& instance,
                              const std::string& service,
                              const std::string& key) {
  // A service not listed at init has no route, even if the file contains one.
  if (!instance.services.count(service)) return nullptr;
  auto s = instance.routes.find(service);
  if (s == instance.routes.end() || !s->is_object()) return nullptr;
  auto k = s->find(key);
  if (k == s->end() || !k->is_object()) return nullptr;
  auto c = k->find(instance.country);
  // A country entry that is not a string falls through to the default. The returned pointer refers
  // into instance.routes, so it is valid only while the instance lives.
  if (c != k->end() && c->is_string()) return &*c;
  auto d = k->find("default");
  if (d != k->end() && d->is_string()) return &*d;
  return nullptr;
}

int32_t Lookup(OrbisHandle handle, const char* service, const char* key,
               char** url) {
  if (!url) return kBadArgument;
  *url = nullptr;
  if (!handle || !service || !key) {
    AppendCall(CurrentFolder(), "GetServiceUrlByKey " +
                                    std::string(service ? service : "null") +
                                    " " + std::string(key ? key : "null") +
                                    " " + std::to_string(kBadArgument));
    return kBadArgument;
  }
  const Instance& instance = *static_cast<Instance*>(handle);
  int32_t rc = kNoRoute;
  if (const nlohmann::json* found = FindUrl(instance, service, key)) {
    rc = kOk;
    // With nullUrl set, a found route reports success but leaves *url null, so callers meet a 0
    // result without a URL.
    if (!instance.nullUrl) {
      const std::string& text = found->get_ref<const std::string&>();
      // Allocated with malloc because ReleaseMemoryInOrbis uses free; the extra byte holds the
      // terminating zero.
      char* copy = static_cast<char*>(std::malloc(text.size() + 1));
      if (!copy) {
        rc = kBadArgument;
      } else {
        std::memcpy(copy, text.c_str(), text.size() + 1);
        *url = copy;
      }
    }
  }
  AppendCall(instance.cacheFolder,
             "GetServiceUrlByKey " + std::string(service) + " " +
                 std::string(key) + " " + std::to_string(rc));
  return rc;
}

}  // namespace

extern "C" {

ORBIS_API int32_t OrbisInit(const OrbisInitInfo* info,
                            const OrbisServiceList* services,
                            OrbisHandle* handle, int32_t flags) {
  // Exceptions must not cross the C interface, so each entry point catches everything.
  try {
    return Init(info, services, handle);
  } catch (...) {
    return kConfigUnreadable;
  }
}

ORBIS_API int32_t GetServiceUrlByKey(OrbisHandle handle, const char* service,
                                     const char* key, char** url) {
  try {
    return Lookup(handle, service, key, url);
  } catch (...) {
    return kBadArgument;
  }
}

ORBIS_API void ReleaseMemoryInOrbis(char** url) {
  try {
    const char* text = (url && *url) ? *url : nullptr;
    // Logged before the free, since text points into the memory about to be released.
    AppendCall(CurrentFolder(),
               std::string("ReleaseMemoryInOrbis ") + (text ? text : "null"));
    if (url) {
      std::free(*url);
      *url = nullptr;
    }
  } catch (...) {
  }
}

ORBIS_API void OrbisUnInit(OrbisHandle handle) {
  try {
    // Takes ownership back, so the instance is deleted on return, even if logging throws, yet
    // still exists while its cacheFolder is used.
    std::unique_ptr<Instance> instance(static_cast<Instance*>(handle));
    AppendCall(instance ? instance->cacheFolder : CurrentFolder(),
               std::string("OrbisUnInit ") + (instance ? "handle" : "null"));
  } catch (...) {
  }
}

}  // extern "C"
