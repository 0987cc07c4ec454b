// SPDX-License-Identifier: Apache-2.0
// Loading and unloading skyquill.dll gives back the heap it took: its
// statically linked C++ runtime keeps a 73 KiB pool that unloading must
// free. The host's own DLLs it imports are held loaded by the test, so only
// the product's share is measured.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::wstring BesideThisTest(const wchar_t* name) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  path.resize(path.find_last_of(L'\\') + 1);
  return path + name;
}

// Bytes of the blocks in use in every heap of the process.
SIZE_T BusyHeapBytes() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  SIZE_T total = 0;
  for (DWORD h = 0; h < count && h < 256; ++h) {
    PROCESS_HEAP_ENTRY entry{};
    HeapLock(heaps[h]);
    while (HeapWalk(heaps[h], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[h]);
  }
  return total;
}

TEST(UnloadWin32, LoadAndUnloadCyclesLeaveNoHeapBehind) {
  for (const wchar_t* dependency :
       {L"ovutils.dll", L"orbis.dll", L"libcurl.dll"}) {
    ASSERT_NE(LoadLibraryW(BesideThisTest(dependency).c_str()), nullptr)
        << GetLastError();
  }
  const std::wstring product = BesideThisTest(L"skyquill.dll");
  const auto cycle = [&] {
    HMODULE module = LoadLibraryW(product.c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    ASSERT_TRUE(FreeLibrary(module));
    // Really unloaded, so the next cycle maps it again.
    ASSERT_EQ(GetModuleHandleW(product.c_str()), nullptr);
  };
  // The loader's own first-time costs stay out of the figure.
  for (int i = 0; i < 3; ++i) cycle();
  constexpr int kCycles = 20;
  const SIZE_T before = BusyHeapBytes();
  for (int i = 0; i < kCycles; ++i) cycle();
  const SIZE_T after = BusyHeapBytes();
  const double perCycle =
      after > before ? static_cast<double>(after - before) / kCycles : 0;
  // A kept pool would be 74752 bytes a cycle.
  EXPECT_LT(perCycle, 1024) << "heap bytes left behind per cycle";
}

}  // namespace
