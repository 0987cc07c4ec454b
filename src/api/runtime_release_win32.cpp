// SPDX-License-Identifier: Apache-2.0
// skyquill.dll links its C++ runtime statically, and that copy keeps an
// emergency pool for exceptions (73 KiB) that GCC 12's runtime never frees:
// every load and unload by a host would leave one behind. Unloading gives
// it back; no code of the DLL runs by then, so no exception can be using it.
namespace __gnu_cxx {
void __freeres();
}  // namespace __gnu_cxx

namespace {

struct RuntimePoolRelease {
  ~RuntimePoolRelease() { __gnu_cxx::__freeres(); }
};

RuntimePoolRelease g_runtimePoolRelease;

}  // namespace
