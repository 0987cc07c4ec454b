// SPDX-License-Identifier: Apache-2.0
// The Win32 platform layer against the real Windows API (under Wine here).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

#include "platform/app_data.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/exe_path.h"
#include "platform/file_info.h"
#include "platform/manual_reset_event.h"
#include "platform/user_session.h"

// After the platform headers, so their names stay their own.
#include <windows.h>
// windows.h maps this name to its A/W functions; the platform's is another.
#undef GetFileAttributes

namespace skyquill::platform {
namespace {

// Runs the platform layer's path, library, event, file, code page and user functions on the real
// system and compares them with tables of expected results or with what Windows itself reports.
// The library tests look beside the running executable. The file tests get real files from
// TempFolder, which removes them when the test's scope ends, so handles must be closed before
// that. Narrow and wide forms are bridged with NarrowToWide and WideToNarrow, so a fault in those
// conversions shows up in the path and file tests as well.
std::wstring ExeFolder() {
  std::wstring folder = ExecutablePathW();
  EXPECT_TRUE(RemoveFileSpec(folder));
  return folder;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    // GetTempPathW ends its result with a backslash, so none is added. The process id keeps test
    // runs at the same time apart.
    path_ = std::wstring(base) + L"skyquill-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  // RemoveDirectoryW takes only an empty folder, so the files go first. Only names given out by
  // File are known here; anything else left inside would keep the folder on disk.
  ~TempFolder() {
    for (const auto& file : files_) DeleteFileW(file.c_str());
    RemoveDirectoryW(path_.c_str());
  }
  const std::wstring& path() const { return path_; }
  // Only registers the name for deletion; the test creates the file itself.
  std::wstring File(const std::wstring& name) {
    files_.push_back(path_ + L"\\" + name);
    return files_.back();
  }

 private:
  std::wstring path_;
  std::vector<std::wstring> files_;
};

TEST(ExePathWin32, NamesThisExecutableInBothForms) {
  const std::string narrow = ExecutablePathA();
  const std::wstring wide = ExecutablePathW();
  ASSERT_FALSE(narrow.empty());
  EXPECT_EQ(NarrowToWide(narrow), wide);
  EXPECT_NE(wide.find(L"platform_win32_test.exe"), std::wstring::npos)
      << narrow;
  EXPECT_EQ(wide[1], L':') << "a drive path, not a Unix one: " << narrow;
}

TEST(ExePathWin32, RemoveFileSpecDropsTheLastElement) {
  struct Case {
    std::wstring in;
    bool removed;
    std::wstring out;
  };
  // A file in the root keeps the root's backslash, and a bare file name leaves an empty string yet
  // still counts as removed.
  const Case cases[] = {
      {L"C:\\host\\bin\\host.exe", true, L"C:\\host\\bin"},
      {L"C:\\host.exe", true, L"C:\\"},
      {L"host.exe", true, L""},
  };
  for (const auto& c : cases) {
    std::wstring wide = c.in;
    EXPECT_EQ(RemoveFileSpec(wide), c.removed) << WideToNarrow(c.in);
    EXPECT_EQ(wide, c.out) << WideToNarrow(c.in);
    std::string narrow = WideToNarrow(c.in);
    EXPECT_EQ(RemoveFileSpec(narrow), c.removed) << WideToNarrow(c.in);
    EXPECT_EQ(narrow, WideToNarrow(c.out)) << WideToNarrow(c.in);
  }
}

TEST(ExePathWin32, AppendPathPutsOneBackslashBetween) {
  struct Case {
    std::wstring base, relative, joined;
  };
  // The separator is added when missing, and one already at the end of the base or the start of
  // the relative path is not doubled.
  const Case cases[] = {
      {L"C:\\host", L"VIRorudovEvu.dll", L"C:\\host\\VIRorudovEvu.dll"},
      {L"C:\\host\\", L"VIRorudovEvu.dll", L"C:\\host\\VIRorudovEvu.dll"},
      {L"C:\\host", L"config\\local_config\\code_to_at.dat",
       L"C:\\host\\config\\local_config\\code_to_at.dat"},
      {L"C:\\host", L"\\config\\cacert.pem", L"C:\\host\\config\\cacert.pem"},
  };
  for (const auto& c : cases) {
    std::wstring path = c.base;
    ASSERT_TRUE(AppendPath(path, c.relative)) << WideToNarrow(c.relative);
    EXPECT_EQ(path, c.joined);
  }
}

TEST(ExePathWin32, AppendPathRefusesResultsBeyondTheBuffer) {
  // 259 characters plus the terminating zero is the most a path may hold.
  const std::wstring base = L"C:\\" + std::wstring(240, L'a');
  // The base has 3 + 240 = 243 characters, so 15 more and the added backslash make exactly 259.
  // One character more makes 260 and is refused.
  const std::wstring fits(259 - base.size() - 1, L'b');
  std::wstring path = base;
  ASSERT_TRUE(AppendPath(path, fits));
  EXPECT_EQ(path.size(), 259u);

  path = base;
  EXPECT_FALSE(AppendPath(path, fits + L"c"));
  EXPECT_EQ(path, base) << "a failed append leaves the base as it was";
}

TEST(DynamicLibraryWin32, LoadsALibraryFromTheExecutablesFolder) {
  EXPECT_EQ(LibraryFileName(L"VIRorudovEvu.dll"), L"VIRorudovEvu.dll");
  const std::wstring path = ExeFolder() + L"\\skyquill_win_testlib.dll";
  auto library = DynamicLibrary::Load(path);
  ASSERT_NE(library, nullptr);
  // The pointer is good only while the library is loaded, so it must not be called after the reset
  // below.
  auto answer =
      reinterpret_cast<int (*)()>(library->Symbol("SkyquillTestAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(library->Symbol("NotExported"), nullptr);
  // Released with its owner.
  library.reset();
  // GetModuleHandleW finds only loaded modules, so null shows that the last reference is gone.
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST(DynamicLibraryWin32, MissingLibraryIsNull) {
  EXPECT_EQ(DynamicLibrary::Load(ExeFolder() + L"\\no_such_library.dll"),
            nullptr);
  EXPECT_EQ(DynamicLibrary::Load(L""), nullptr);
}

TEST(ManualResetEventWin32, TimesOutWhileNotSignalled) {
  auto event = ManualResetEvent::Create();
  ASSERT_NE(event, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event->Wait(300), WaitResult::kTimedOut);
  // Allows 50 ms for coarse timers. There is no upper limit, so a busy machine cannot fail the
  // test by being late.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(250));
}

TEST(ManualResetEventWin32, StaysSignalledUntilReset) {
  auto event = ManualResetEvent::Create();
  ASSERT_NE(event, nullptr);
  event->Set();
  EXPECT_EQ(event->Wait(0), WaitResult::kSignaled);
  // An auto-reset event would have been consumed by the first wait and would time out here.
  EXPECT_EQ(event->Wait(0), WaitResult::kSignaled) << "manual reset";
  event->Reset();
  EXPECT_EQ(event->Wait(0), WaitResult::kTimedOut);
}

TEST(ManualResetEventWin32, SetFromAnotherThreadWakesTheWaiter) {
  auto event = ManualResetEvent::Create();
  ASSERT_NE(event, nullptr);
  std::thread setter([&] {
    // The pause lets the main thread reach Wait first. If it does not, the event stays signalled
    // and the wait returns at once.
    Sleep(100);
    event->Set();
  });
  EXPECT_EQ(event->Wait(kInfinite), WaitResult::kSignaled);
  // Joined before event goes out of scope, as the setter uses it by reference.
  setter.join();
}

TEST(FileInfoWin32, AttributesOfFileFolderAndNothing) {
  TempFolder folder;
  const std::wstring file = folder.File(L"five.bin");
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "12345", 5, &written, nullptr);
  CloseHandle(h);

  FileAttributes attributes;
  ASSERT_TRUE(GetFileAttributes(WideToNarrow(file), &attributes));
  EXPECT_FALSE(attributes.isDirectory);
  EXPECT_EQ(attributes.size, 5u);
  ASSERT_TRUE(GetFileAttributes(WideToNarrow(folder.path()), &attributes));
  EXPECT_TRUE(attributes.isDirectory);
  EXPECT_FALSE(
      GetFileAttributes(WideToNarrow(folder.path() + L"\\none"), &attributes));
  EXPECT_TRUE(PathExists(file));
  EXPECT_FALSE(PathExists(folder.path() + L"\\none"));
}

TEST(FileInfoWin32, SizeLow32FailsForFolderAndMissingFile) {
  TempFolder folder;
  // The 7 is a marker that must survive both failing calls.
  uint32_t size = 7;
  EXPECT_FALSE(GetFileSizeLow32(folder.path(), &size));
  EXPECT_FALSE(GetFileSizeLow32(folder.path() + L"\\none", &size));
  EXPECT_EQ(size, 7u) << "untouched on failure";
}

TEST(FileInfoWin32, SizeLow32MeasuresAFileHeldOpenWithoutSharing) {
  // Opening without access rights is not subject to the other handle's
  // share mode, so a file being written is still measured.
  TempFolder folder;
  const std::wstring file = folder.File(L"held.bin");
  // Share mode 0 refuses any other open that asks for read or write access, and the handle stays
  // open until after the measurement.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "123", 3, &written, nullptr);
  uint32_t size = 0;
  EXPECT_TRUE(GetFileSizeLow32(file, &size));
  EXPECT_EQ(size, 3u);
  CloseHandle(h);
}

TEST(FileInfoWin32, SizeLow32OfFourGibibytesAndTenBytesIsTen) {
  TempFolder folder;
  const std::wstring file = folder.File(L"sparse.bin");
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD ignored = 0;
  // A sparse file takes no disk space for the gap, so the test need not store 4 GiB. The result is
  // ignored, as only the space used depends on it.
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored,
                  nullptr);
  LARGE_INTEGER end;
  // 2^32 + 10 has 10 in its low 32 bits, which is all GetFileSizeLow32 yields, while
  // GetFileAttributes must report the full size.
  end.QuadPart = (1LL << 32) + 10;
  ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  CloseHandle(h);

  uint32_t size = 0;
  ASSERT_TRUE(GetFileSizeLow32(file, &size));
  EXPECT_EQ(size, 10u);
  FileAttributes attributes;
  ASSERT_TRUE(GetFileAttributes(WideToNarrow(file), &attributes));
  EXPECT_EQ(attributes.size, (1ULL << 32) + 10);
}

TEST(CodePageWin32, ConvertsThroughTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "table written for code page 1252";
  struct Case {
    std::string narrow;
    std::wstring wide;
  };
  // The entry with a zero inside checks that the whole length is converted, not just the part
  // before the zero.
  const Case cases[] = {
      {"plain", L"plain"},
      {"\xE4", L"\u00E4"},
      {"\x80", L"\u20AC"},  // 1252 puts the euro sign at 0x80
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NarrowToWide(c.narrow), c.wide) << c.narrow;
    EXPECT_EQ(WideToNarrow(c.wide), c.narrow) << c.narrow;
  }
  // Outside the code page: its default character.
  EXPECT_EQ(WideToNarrow(L"\u4E2D"), "?");
  EXPECT_EQ(NarrowToWide(""), L"");
  EXPECT_EQ(WideToNarrow(L""), "");
}

TEST(AppDataWin32, CommonFolderIsAnExistingFolderWithoutTrailingSeparator) {
  const std::string folder = CommonAppDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  FileAttributes attributes;
  ASSERT_TRUE(GetFileAttributes(folder, &attributes)) << folder;
  EXPECT_TRUE(attributes.isDirectory);
}

TEST(UserSessionWin32, UserNameIsTheLogonUsers) {
  std::wstring name;
  ASSERT_TRUE(CurrentUserName(name));
  ASSERT_FALSE(name.empty());
  // Win32 counts the terminating zero in a user name's length, so a string sized by that count
  // would still carry it.
  EXPECT_EQ(name.find(L'\0'), std::wstring::npos);
  // Windows user names ignore case, so the comparison does too; without USERNAME it is skipped.
  wchar_t fromEnvironment[256] = {};
  if (GetEnvironmentVariableW(L"USERNAME", fromEnvironment, 256) > 0) {
    EXPECT_EQ(_wcsicmp(name.c_str(), fromEnvironment), 0);
  }
  EXPECT_NE(CurrentUserId(), 0u);
}

}  // namespace
}  // namespace skyquill::platform
