// SPDX-License-Identifier: Apache-2.0
// Loading the library as the printer-management host does.
#include "skyquill_loader.h"

#include "platform/code_page.h"
#include "platform/exe_path.h"

namespace skyquill::host {
namespace {

// Loads the library from the running program's own folder and collects its six entry points in one
// object. LoadBesideExecutable works out the path, loads the library and calls Resolve once per
// export, so a caller gets either a full table or null with `error` set. Resolve casts to the type
// of the field it fills and nothing checks that type, so the declarations in SkyquillExports must
// match the library's functions.
template <typename Fn>
bool Resolve(const platform::DynamicLibrary& library, const char* name,
             Fn* out) {
  *out = reinterpret_cast<Fn>(library.Symbol(name));
  return *out != nullptr;
}

}  // namespace

std::unique_ptr<LoadedSkyquill> LoadedSkyquill::LoadBesideExecutable(
    std::string& error) {
  std::string dir = platform::ExecutablePathA();
  if (dir.empty() || !platform::RemoveFileSpec(dir)) {
    error = "cannot find this program's own folder";
    return nullptr;
  }
  // make_unique cannot reach the private constructor.
  std::unique_ptr<LoadedSkyquill> loaded(new LoadedSkyquill());
  loaded->path_ = platform::JoinPath(
      dir, "\\" + platform::WideToNarrow(
                      platform::LibraryFileName(L"skyquill.dll")));
  loaded->library_ =
      platform::DynamicLibrary::Load(platform::NarrowToWide(loaded->path_));
  if (!loaded->library_) {
    error = "cannot load " + loaded->path_;
    return nullptr;
  }
  const platform::DynamicLibrary& library = *loaded->library_;
  SkyquillExports& ex = loaded->exports_;
  // Stops at the first missing name.
  if (!Resolve(library, "InitLumoModule", &ex.InitLumoModule) ||
      !Resolve(library, "UninitLumoModule", &ex.UninitLumoModule) ||
      !Resolve(library, "StartSkyquill", &ex.StartSkyquill) ||
      !Resolve(library, "SkyquillDataUpload", &ex.SkyquillDataUpload) ||
      !Resolve(library, "CancelSkyquill", &ex.CancelSkyquill) ||
      !Resolve(library, "StopSkyquill", &ex.StopSkyquill)) {
    error = loaded->path_ + " lacks one of the six exported functions";
    return nullptr;
  }
  return loaded;
}

}  // namespace skyquill::host
