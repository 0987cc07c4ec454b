// SPDX-License-Identifier: Apache-2.0
// The project's hardening flags at work in code built with them
// (overflow_probe.exe): an overflow of a fixed buffer by a length known only
// at run time is stopped by the fortified copy, and one the fortified calls
// cannot see by the stack protector. Both end in libssp, linked in as in the
// product DLL, with an illegal instruction; an overflow that went on would
// end otherwise or not at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

DWORD RunProbe(const std::wstring& kind) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  path.resize(path.find_last_of(L'\\') + 1);
  std::wstring command = L"\"" + path + L"overflow_probe.exe\" " + kind;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start overflow_probe.exe: " << GetLastError();
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(HardeningWin32, OverflowsAreStoppedBeforeTheyGoOn) {
  struct Case {
    const wchar_t* kind;
    DWORD expected;
  };
  const Case cases[] = {
      {L"none", 0},  // within bounds both copies run through
      {L"fortified", static_cast<DWORD>(STATUS_ILLEGAL_INSTRUCTION)},
      {L"stack", static_cast<DWORD>(STATUS_ILLEGAL_INSTRUCTION)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunProbe(c.kind), c.expected)
        << std::string(c.kind, c.kind + wcslen(c.kind));
  }
}

}  // namespace
