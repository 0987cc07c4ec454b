// SPDX-License-Identifier: Apache-2.0
// The POSIX platform layer: code page, executable path and path arithmetic,
// dynamic libraries, the manual-reset event, file sizes and data folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/app_data.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/exe_path.h"
#include "platform/file_info.h"
#include "platform/manual_reset_event.h"
#include "platform/sleep.h"
#include "platform/user_session.h"
#include "scoped_environment.h"
#include "temp_dir.h"

namespace skyquill::platform {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Checks the POSIX platform functions against values written out here or read straight from the
// system. The text conversions come first and later groups build on them: many wide paths are made
// with NarrowToWide, so a broken conversion also shows up in the path and file tests. The
// executable path override and the environment variables belong to the whole process and outlast
// the call that sets them.
struct CodePageCase {
  const char* name;
  std::string narrow;
  std::wstring wide;
};

TEST(CodePage, ConvertsUtf8AndEscapesInvalidBytesBothWays) {
  // A byte that is not part of valid UTF-8 becomes 0xDC00 plus its value, so 0xE4 gives 0xDCE4 and
  // can be turned back. An ill-formed sequence is escaped byte by byte: C0 AF would decode to a
  // slash, ED A0 80 to U+D800 and F4 90 80 80 to 0x110000. The last case passes its length, since
  // a plain literal would end at the zero.
  const CodePageCase cases[] = {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"two-byte", "\xC3\xA4", L"\u00E4"},
      {"three-byte", "\xE2\x82\xAC", L"\u20AC"},
      {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"lone high byte", "a\xE4z", std::wstring(L"a") + wchar_t(0xDCE4) + L"z"},
      {"overlong slash", "\xC0\xAF",
       std::wstring() + wchar_t(0xDCC0) + wchar_t(0xDCAF)},
      {"encoded surrogate", "\xED\xA0\x80",
       std::wstring() + wchar_t(0xDCED) + wchar_t(0xDCA0) + wchar_t(0xDC80)},
      {"truncated sequence", "\xE2\x82",
       std::wstring() + wchar_t(0xDCE2) + wchar_t(0xDC82)},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       std::wstring() + wchar_t(0xDCF4) + wchar_t(0xDC90) + wchar_t(0xDC80) +
           wchar_t(0xDC80)},
      {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NarrowToWide(c.narrow), c.wide);
    EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
  }
}

TEST(CodePage, UnrepresentableWideTextBecomesDefaultCharacter) {
  // A lone surrogate outside the escape range has no UTF-8 form.
  EXPECT_EQ(WideToNarrow(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a?b");
  // 0x110000 is one past the last code point; holding it in one unit needs the 32-bit wchar_t of
  // Linux.
  EXPECT_EQ(WideToNarrow(std::wstring(1, wchar_t(0x110000))), "?");
}

// Clears the override after each test, even one that ended early on a failed ASSERT; otherwise a
// later test in the same process would not see the real path.
class ExePath : public ::testing::Test {
 protected:
  void TearDown() override { SetExecutablePathForTesting(""); }
};

TEST_F(ExePath, ReportsRealExecutableByDefault) {
  char real[4096] = {};
  // readlink adds no terminating zero, so the buffer starts zeroed and its last byte is held back.
  ASSERT_GT(readlink("/proc/self/exe", real, sizeof(real) - 1), 0);
  EXPECT_EQ(ExecutablePathA(), real);
  EXPECT_EQ(ExecutablePathW(), NarrowToWide(real));
}

TEST_F(ExePath, OverrideAndTheLimitOf260Characters) {
  // 259 characters plus the terminating zero fit; one more does not.
  const std::string fits = "/" + std::string(258, 'a');
  SetExecutablePathForTesting(fits);
  EXPECT_EQ(ExecutablePathA(), fits);
  EXPECT_EQ(ExecutablePathW(), NarrowToWide(fits));

  SetExecutablePathForTesting(fits + "a");
  EXPECT_EQ(ExecutablePathA(), "");
  EXPECT_EQ(ExecutablePathW(), L"");

  // The wide limit counts characters, not bytes.
  std::string wideFits = "/";
  // Each of these characters is two bytes but one wide character: 1 + 2 * 258 = 517 bytes is too
  // long for the narrow form, while 1 + 258 = 259 still fits the wide one.
  for (int i = 0; i < 258; ++i) wideFits += "\xC3\xA4";
  SetExecutablePathForTesting(wideFits);
  EXPECT_EQ(ExecutablePathA(), "");
  EXPECT_EQ(ExecutablePathW().size(), 259u);

  // Cleared, the path is this process's own again.
  SetExecutablePathForTesting("");
  EXPECT_EQ(ExecutablePathA(),
            std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(PathArithmetic, RemoveFileSpec) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  // A trailing separator does not shield the last component: "/opt/host/" loses "host" too. The
  // root stays, so "/app" gives "/", while "/" itself returns false, as does empty input.
  const Case cases[] = {
      {"/opt/host/app", true, "/opt/host"},
      {"/opt/host/", true, "/opt"},
      {"/app", true, "/"},
      {"app", true, ""},
      {"/", false, "/"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string narrow = c.in;
    EXPECT_EQ(RemoveFileSpec(narrow), c.ok);
    EXPECT_EQ(narrow, c.out);
    std::wstring wide = NarrowToWide(c.in);
    EXPECT_EQ(RemoveFileSpec(wide), c.ok);
    EXPECT_EQ(wide, NarrowToWide(c.out));
  }
}

TEST(PathArithmetic, AppendInsertsOneSeparatorAndConvertsBackslashes) {
  struct Case {
    std::wstring base;
    std::wstring relative;
    std::wstring out;
  };
  // A leading backslash in the relative part neither doubles the separator nor restarts at the
  // root, and an empty relative part adds nothing to the base.
  const Case cases[] = {
      {L"/opt/host", L"config\\local_config\\code_to_at.dat",
       L"/opt/host/config/local_config/code_to_at.dat"},
      {L"/opt/host", L"\\config\\cacert.pem", L"/opt/host/config/cacert.pem"},
      {L"/opt/host/", L"\\x", L"/opt/host/x"},
      {L"/", L"x", L"/x"},
      {L"/opt/host", L"", L"/opt/host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToNarrow(c.relative));
    std::wstring path = c.base;
    EXPECT_TRUE(AppendPath(path, c.relative));
    EXPECT_EQ(path, c.out);
  }
}

TEST(PathArithmetic, AppendFailsBeyondCapacityAndLeavesBaseAlone) {
  std::wstring base = L"/" + std::wstring(250, L'b');  // 251 characters
  std::wstring path = base;
  // Without a third argument the limit is 260 including the terminating zero: 251 + 1 + 7 = 259
  // fits, and one more letter makes 260 and fails.
  EXPECT_TRUE(AppendPath(path, L"\\" + std::wstring(7, L'r')));  // 259
  path = base;
  EXPECT_FALSE(AppendPath(path, L"\\" + std::wstring(8, L'r')));  // 260
  // A refused append leaves the path as it was, which also lets the next call reuse it.
  EXPECT_EQ(path, base);
  EXPECT_TRUE(AppendPath(path, L"\\" + std::wstring(8, L'r'), 261));
}

TEST(PathArithmetic, JoinKeepsTextAndConvertsSeparators) {
  EXPECT_EQ(JoinPath("/opt/host", "\\config\\local_config\\orbisConfig.json"),
            "/opt/host/config/local_config/orbisConfig.json");
  // An empty base stays empty; joining anyway would give a path at the root, /config/cacert.pem.
  EXPECT_EQ(JoinPath("", "\\config\\cacert.pem"), "");
  EXPECT_EQ(NativeSeparators(std::string("\\a\\b")), "/a/b");
  EXPECT_EQ(NativeSeparators(std::wstring(L"a\\b")), L"a/b");
}

TEST(DynamicLibraryTest, LoadsRealLibraryAndResolvesEntryPoints) {
  auto library = DynamicLibrary::Load(L"libm.so.6");
  ASSERT_NE(library, nullptr);
  using Cos = double (*)(double);
  auto cosine = reinterpret_cast<Cos>(library->Symbol("cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(library->Symbol("NoSuchEntryPoint"), nullptr);
}

TEST(DynamicLibraryTest, MissingOrInvalidLibraryGivesNull) {
  TempDir folder;
  // The file exists, so null must come from its content, not from a missing path.
  ASSERT_TRUE(WriteFileBytes(folder / "libbroken.so", "not an ELF file"));
  EXPECT_EQ(DynamicLibrary::Load(NarrowToWide(folder / "libnothere.so")),
            nullptr);
  EXPECT_EQ(DynamicLibrary::Load(NarrowToWide(folder / "libbroken.so")),
            nullptr);
  // In glibc, dlopen takes an empty name for the main program, so null here cannot be left to it.
  EXPECT_EQ(DynamicLibrary::Load(L""), nullptr);
}

TEST(DynamicLibraryTest, LibraryFileNameMapsWindowsNames) {
  EXPECT_EQ(LibraryFileName(L"VIRorudovEvu.dll"), L"libVIRorudovEvu.so");
  EXPECT_EQ(LibraryFileName(L"lumocore_base.DLL"), L"liblumocore_base.so");
  EXPECT_EQ(LibraryFileName(L"plain"), L"libplain.so");
}

TEST(ManualResetEventTest, TimesOutWhileNotSignaled) {
  auto event = ManualResetEvent::Create();
  ASSERT_NE(event, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event->Wait(200), WaitResult::kTimedOut);
  // The lower bound leaves 10 ms of slack, and there is no upper one, since a busy machine may
  // wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(190));
  EXPECT_EQ(event->Wait(0), WaitResult::kTimedOut);
}

TEST(ManualResetEventTest, StaysSignaledUntilReset) {
  auto event = ManualResetEvent::Create();
  event->Set();
  EXPECT_EQ(event->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(event->Wait(0), WaitResult::kSignaled);  // manual, not auto
  event->Reset();
  EXPECT_EQ(event->Wait(0), WaitResult::kTimedOut);
}

TEST(ManualResetEventTest, SetFromAnotherThreadReleasesAllWaiters) {
  auto event = ManualResetEvent::Create();
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event->Wait(kInfinite) == WaitResult::kSignaled) ++released;
    });
  }
  // Gives the threads time to block. One that starts later still finds the event set, so a slow
  // machine cannot spoil the final count.
  SleepMs(50);
  EXPECT_EQ(released.load(), 0);
  event->Set();
  // A waiter that missed the signal would hang here, because it waits without a time limit.
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
}

TEST(SleepTest, SleepsAtLeastTheTimeAsked) {
  const auto start = std::chrono::steady_clock::now();
  SleepMs(100);
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(100));
}

TEST(FileInfo, SizeLow32OfSparseFileFolderAndMissingPath) {
  TempDir folder;
  const std::string sparse = folder / "big.bin";
  const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate sets the length without writing data. The length is 2^32 + 10, whose low 32 bits are
  // 10; off_t{4} is needed because 4 << 30 would overflow an int.
  ASSERT_EQ(ftruncate(fd, (off_t{4} << 30) + 10), 0);
  close(fd);

  uint32_t size = 7;
  EXPECT_TRUE(GetFileSizeLow32(NarrowToWide(sparse), &size));
  EXPECT_EQ(size, 10u);
  FileAttributes attributes;
  ASSERT_TRUE(GetFileAttributes(sparse, &attributes));
  EXPECT_FALSE(attributes.isDirectory);
  EXPECT_EQ(attributes.size, (uint64_t{4} << 30) + 10);

  // Resetting to 7 lets the check below show that neither failed call wrote to size. A folder is
  // refused here, although GetFileAttributes accepts it.
  size = 7;
  EXPECT_FALSE(GetFileSizeLow32(NarrowToWide(folder.Path()), &size));
  EXPECT_FALSE(GetFileSizeLow32(NarrowToWide(folder / "missing"), &size));
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(GetFileAttributes(folder.Path(), &attributes));
  EXPECT_TRUE(attributes.isDirectory);
  EXPECT_FALSE(GetFileAttributes(folder / "missing", &attributes));
  EXPECT_TRUE(PathExists(NarrowToWide(folder.Path())));
  EXPECT_FALSE(PathExists(NarrowToWide(folder / "missing")));
}

TEST(AppData, CommonFolderFromEnvironmentWithoutTrailingSeparator) {
  setenv("SKYQUILL_COMMON_APPDATA", "/srv/data//", 1);
  EXPECT_EQ(CommonAppDataFolder(), "/srv/data");
  unsetenv("SKYQUILL_COMMON_APPDATA");
  EXPECT_EQ(CommonAppDataFolder(), "/var/lib");
}

TEST(AppData, UserFolderFromXdgElseHome) {
  setenv("XDG_DATA_HOME", "/x/data/", 1);
  EXPECT_EQ(UserAppDataFolder(), "/x/data");
  unsetenv("XDG_DATA_HOME");
  // With XDG_DATA_HOME unset, the XDG default applies: .local/share under HOME.
  setenv("HOME", "/home/alice", 1);
  EXPECT_EQ(UserAppDataFolder(), "/home/alice/.local/share");
}

TEST(UserSession, NameAndIdOfTheEffectiveUser) {
  std::wstring name;
  ASSERT_TRUE(CurrentUserName(name));
  EXPECT_FALSE(name.empty());
  // In a set-user-ID program the effective user differs from the real one, so getuid would be the
  // wrong reference.
  EXPECT_EQ(CurrentUserId(), static_cast<unsigned long>(geteuid()));
}

}  // namespace
}  // namespace skyquill::platform
