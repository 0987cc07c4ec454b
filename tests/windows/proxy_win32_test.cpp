// SPDX-License-Identifier: Apache-2.0
// Proxy discovery on Windows: IEProxyHelper over WinHTTP's reading of the
// user's Internet settings, written where WinHTTP reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pac_server.h"
#include "registry_writer.h"
#include "skyquill/skyquill.h"

namespace {

// Writes the current user's connection settings into the registry as the raw block WinHTTP reads,
// then asks IEProxyHelper what proxy it finds. ConnectionSettings builds that block from flags and
// texts, and the fixture deletes it after each test. In the script test two PacServer instances
// serve scripts over loopback, so a script has to be fetched and run before the helper can answer
// from it.
constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
    L"Settings\\Connections";
constexpr uint32_t kSettingsVersion = 0x46;
// Bits to be combined: direct, manual and script together make 7. A text alone does not turn its
// source on, as the "direct only" case shows: it carries a proxy but expects none.
constexpr uint32_t kProxyFlagDirect = 1;
constexpr uint32_t kProxyFlagManual = 2;
constexpr uint32_t kProxyFlagScript = 4;
constexpr uint32_t kProxyFlagAutoDetect = 8;

void AppendDword(std::vector<uint8_t>& out, uint32_t value) {
  // Lowest byte first, whatever the host's byte order: 0x46 becomes 46 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back((value >> (8 * i)) & 0xFF);
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
  AppendDword(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// "DefaultConnectionSettings": version, change counter, flags, then the
// manual proxy, its bypass list and the configuration script URL, each a
// length-prefixed byte text.
std::vector<uint8_t> ConnectionSettings(uint32_t flags,
                                        const std::string& proxy,
                                        const std::string& script = "") {
  std::vector<uint8_t> out;
  AppendDword(out, kSettingsVersion);
  AppendDword(out, 0);
  AppendDword(out, flags);
  AppendText(out, proxy);
  AppendText(out, "");
  AppendText(out, script);
  out.resize(out.size() + 32, 0);
  return out;
}

class ProxyDiscoveryWin32 : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so the setting, which outlives the process, does not reach
  // the next test.
  void TearDown() override {
    skyquill::test::DeleteCurrentUserValue(kConnections,
                                           L"DefaultConnectionSettings");
  }
};

TEST_F(ProxyDiscoveryWin32, FindsTheUsersManualProxyAsWinHttpReadsIt) {
  struct Case {
    const char* name;
    uint32_t flags;
    std::string manual;
    std::string found;  // empty: no proxy
  };
  const Case cases[] = {
      {"host and port", kProxyFlagDirect | kProxyFlagManual, "127.0.0.5:3128",
       "127.0.0.5:3128"},
      {"http entry of a list", kProxyFlagDirect | kProxyFlagManual,
       "https=127.0.0.6:443;http=127.0.0.5:3128", "127.0.0.5:3128"},
      {"only an https entry", kProxyFlagDirect | kProxyFlagManual,
       "https=127.0.0.6:443", ""},
      {"socks entry", kProxyFlagDirect | kProxyFlagManual,
       "socks=127.0.0.7:1080", "socks4://127.0.0.7:1080"},
      // Auto-detection finds no script here, so the manual setting is used.
      {"auto-detect without a script",
       kProxyFlagDirect | kProxyFlagManual | kProxyFlagAutoDetect,
       "127.0.0.5:3128", "127.0.0.5:3128"},
      {"direct only", kProxyFlagDirect, "127.0.0.5:3128", ""},
  };
  // One helper serves all the cases, so an answer kept from the case before would show: the
  // https-only case expects nothing right after a case that found a proxy.
  IEProxyHelper* helper = IEProxyHelper::GetInstance();
  ASSERT_NE(helper, nullptr);
  for (const auto& c : cases) {
    ASSERT_TRUE(skyquill::test::WriteCurrentUserBinary(
        kConnections, L"DefaultConnectionSettings",
        ConnectionSettings(c.flags, c.manual)))
        << c.name;
    EXPECT_EQ(helper->GetDefaultIEProxy(), !c.found.empty()) << c.name;
    EXPECT_EQ(helper->GetProxyAddress(), c.found) << c.name;
  }
}

TEST_F(ProxyDiscoveryWin32, AConfigurationScriptWinsOverTheManualSetting) {
  skyquill::test::PacServer proxy(
      "function FindProxyForURL(url, host) { return \"PROXY 127.0.0.8:8080\"; "
      "}");
  skyquill::test::PacServer direct(
      "function FindProxyForURL(url, host) { return \"DIRECT\"; }");
  // Port 0 means the server is not listening, and its case would then no longer test a script that
  // answers.
  ASSERT_NE(proxy.port(), 0);
  ASSERT_NE(direct.port(), 0);
  const auto url = [](int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/proxy.pac";
  };
  struct Case {
    const char* name;
    std::string script;
    std::string found;
  };
  const Case cases[] = {
      {"script names a proxy", url(proxy.port()), "127.0.0.8:8080"},
      // A resolution that succeeds decides, even when it names no proxy.
      {"script goes direct", url(direct.port()), ""},
      // Nothing listens on port 9 of the namespace's loopback.
      {"script unreachable", url(9), "127.0.0.5:3128"},
  };
  IEProxyHelper* helper = IEProxyHelper::GetInstance();
  ASSERT_NE(helper, nullptr);
  for (const auto& c : cases) {
    ASSERT_TRUE(skyquill::test::WriteCurrentUserBinary(
        kConnections, L"DefaultConnectionSettings",
        ConnectionSettings(
            kProxyFlagDirect | kProxyFlagManual | kProxyFlagScript,
            "127.0.0.5:3128", c.script)))
        << c.name;
    EXPECT_EQ(helper->GetDefaultIEProxy(), !c.found.empty()) << c.name;
    EXPECT_EQ(helper->GetProxyAddress(), c.found) << c.name;
  }
  EXPECT_GE(proxy.requests(), 1) << "the script was never fetched";
}

}  // namespace
