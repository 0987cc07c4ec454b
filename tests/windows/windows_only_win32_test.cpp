// SPDX-License-Identifier: Apache-2.0
// Behaviours only a real Windows machine can show. Under Wine each test
// skips and says why; docs/architecture.md ("Proven only on Windows") has
// the commands that test them there.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>

namespace {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version");
}

struct OnlyOnWindows {
  const char* testName;
  const char* name;
  const char* whyNotUnderWine;
};

const OnlyOnWindows kBehaviours[] = {
    {"SystemStoreCertificateCheck",
     "print runner refuses a certificate the system store does not trust",
     "Wine's Schannel does not check the server certificate against the "
     "system store: a print service with an untrusted root or the wrong "
     "name still prints"},
    {"WpadSuccess", "automatic detection (WPAD) finds a configuration script",
     "Wine's WinHTTP detection finds no script through DHCP or DNS here; "
     "only its failure, falling back to the manual setting, is tested"},
    {"SystemAccountProxy",
     "a host running as SYSTEM finds the console user's proxy",
     "Wine has no SYSTEM account, no console session and no "
     "WTSQueryUserToken or ImpersonateLoggedOnUser that change the user"},
    {"ConsoleLogonDomain", "the logon domain of the console session",
     "Wine has no logon sessions to enumerate (LsaEnumerateLogonSessions) "
     "and no terminal-services domain (WTSQuerySessionInformationW)"},
};

// Shown by name in the test list, not as bytes.
void PrintTo(const OnlyOnWindows& behaviour, std::ostream* out) {
  *out << behaviour.testName;
}

class ProvenOnlyOnWindows : public ::testing::TestWithParam<OnlyOnWindows> {};

TEST_P(ProvenOnlyOnWindows, IsNotProvenUnderWine) {
  if (UnderWine()) {
    GTEST_SKIP() << GetParam().name << ": " << GetParam().whyNotUnderWine;
  }
  GTEST_SKIP() << GetParam().name
               << ": run the steps of docs/architecture.md on this machine";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ProvenOnlyOnWindows, ::testing::ValuesIn(kBehaviours),
    [](const ::testing::TestParamInfo<OnlyOnWindows>& info) {
      return std::string(info.param.testName);
    });

}  // namespace
