// SPDX-License-Identifier: Apache-2.0
// Proxy discovery: the precedence of automatic over manual settings and the
// reading of manual per-scheme lists, over a fake settings source; and the
// Linux source's mapping of libproxy's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/proxy_settings_source.h"
#include "scoped_environment.h"
#include "skyquill/skyquill.h"
#include "temp_dir.h"

namespace {

using skyquill::platform::AutoProxyOptions;
using skyquill::platform::CurrentUserProxyConfig;
using skyquill::platform::ProxyInfo;
using skyquill::platform::ProxySettingsSource;
using skyquill::platform::SetProxySettingsSourceForTesting;
using skyquill::test::ScopedEnvironment;
using skyquill::test::UseHostSettings;
using skyquill::test::TempDir;
using skyquill::test::WriteFileBytes;

// Checks how IEProxyHelper finds a proxy, in two setups. ProxyDiscoveryTest installs a fake
// settings source, sets its fields, calls GetDefaultIEProxy and then reads GetProxyAddress and the
// fake's counters. LibproxySourceTest installs none and steers the platform's own source through
// environment variables. The helper is shared by the whole process and keeps its last address
// between calls, so host settings must be in place before its first use, and discovery has to run
// before the address is read.
constexpr char kHomeCenterUrl[] = "https://home.skyquill.invalid:8443/hub";

// Tests set the public fields to choose the answers and read the counters and last arguments to
// see what was asked. The mutex keeps a settings change by SetManual from overlapping with a read
// on another thread.
class FakeProxySource : public ProxySettingsSource {
 public:
  bool GetCurrentUserConfig(CurrentUserProxyConfig& config) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++configReads;
    // The parameter hides the field of the same name, hence this->. The copy is made even when the
    // settings count as unreadable, so the helper has to go by the return value.
    config = this->config;
    return configReadable;
  }
  bool GetProxyForUrl(const std::wstring& url, const AutoProxyOptions& options,
                      ProxyInfo& answer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++autoCalls;
    lastUrl = url;
    lastOptions = options;
    // Filled in even when the call reports failure, which lets a case prove that the answer of a
    // failed resolution is ignored.
    answer = autoAnswer;
    return autoResolves;
  }
  bool GetUserName(std::wstring& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    name = user;
    return userReadable;
  }
  bool GetLogonDomain(std::wstring&) override { return false; }
  // Runs the query at once on the calling thread, or not at all without a console user. It takes
  // no lock, because a query that reads the settings from this source locks mutex_ itself, and a
  // std::mutex must not be locked twice by one thread.
  bool RunAsConsoleUser(const std::function<void()>& query) override {
    consoleRuns++;
    if (!consoleUser) return false;
    query();
    return true;
  }

  // Changed only while no discovery runs, except through Set().
  bool configReadable = true;
  CurrentUserProxyConfig config;
  bool autoResolves = true;
  ProxyInfo autoAnswer;
  bool userReadable = true;
  std::wstring user = L"alice";
  bool consoleUser = true;

  // Atomic because tests read the counters without taking the mutex.
  std::atomic<int> configReads{0};
  std::atomic<int> autoCalls{0};
  std::atomic<int> consoleRuns{0};
  std::wstring lastUrl;
  AutoProxyOptions lastOptions;

  // The one way to change the settings while discoveries run. It starts from a fresh
  // configuration, so no automatic setting from before survives.
  void SetManual(const std::wstring& proxy) {
    std::lock_guard<std::mutex> lock(mutex_);
    config = CurrentUserProxyConfig();
    config.hasProxy = true;
    config.proxy = proxy;
  }

 private:
  std::mutex mutex_;
};

CurrentUserProxyConfig Manual(const std::wstring& proxy) {
  CurrentUserProxyConfig config;
  config.hasProxy = true;
  config.proxy = proxy;
  return config;
}

// Without a manual text, hasProxy keeps its default; with one, the case can show whether discovery
// falls back to it.
CurrentUserProxyConfig AutoDetect(const std::wstring& manual = L"") {
  CurrentUserProxyConfig config =
      manual.empty() ? CurrentUserProxyConfig() : Manual(manual);
  config.autoDetect = true;
  return config;
}

// Goes through Manual even for an empty text, so hasProxy is set here regardless, unlike in
// AutoDetect.
CurrentUserProxyConfig AutoConfigUrl(const std::wstring& url,
                                     const std::wstring& manual) {
  CurrentUserProxyConfig config = Manual(manual);
  config.hasAutoConfigUrl = true;
  config.autoConfigUrl = url;
  return config;
}

// An answer that names a proxy. A default ProxyInfo, written {} in the table, stands for a direct
// connection.
ProxyInfo Answer(const std::wstring& proxy) {
  ProxyInfo answer;
  answer.hasProxy = true;
  answer.proxy = proxy;
  return answer;
}

// Every test case runs in its own process, so the process-wide helper is
// fresh and reads these host settings on first use.
class ProxyDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseHostSettings(
        environment_, dir_ / "host_settings.json",
        nlohmann::json{{"nexhubHostUrl", kHomeCenterUrl},
                       {"logFile", dir_ / "log.txt"}}
            .dump()));
    SetProxySettingsSourceForTesting(&source_);
  }
  // The helper outlives the fixture, so the pointer to source_ is withdrawn before that member is
  // destroyed.
  void TearDown() override { SetProxySettingsSourceForTesting(nullptr); }

  IEProxyHelper& Helper() {
    IEProxyHelper* helper = IEProxyHelper::GetInstance();
    EXPECT_NE(helper, nullptr);
    return *helper;
  }

  ScopedEnvironment environment_;
  TempDir dir_{"proxy-discovery"};
  FakeProxySource source_;
};

struct DiscoveryCase {
  const char* name;
  bool configReadable;
  CurrentUserProxyConfig config;
  bool autoResolves;
  ProxyInfo answer;
  // Empty means no proxy: the call must return false and the address must be empty.
  std::string expected;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class ProxyDiscoveryTableTest
    : public ProxyDiscoveryTest,
      public ::testing::WithParamInterface<DiscoveryCase> {};

// The cases fix the precedence. An automatic answer that resolves is final, even when it is
// direct, too long or lacks a host; the manual proxy is used when resolution fails or nothing
// automatic is set. Unreadable settings are treated like automatic detection. With readable but
// empty settings the source's automatic answer is not used, as "never:1" shows.
TEST_P(ProxyDiscoveryTableTest, FindsTheProxyTheSettingsName) {
  const DiscoveryCase& c = GetParam();
  source_.configReadable = c.configReadable;
  source_.config = c.config;
  source_.autoResolves = c.autoResolves;
  source_.autoAnswer = c.answer;
  EXPECT_EQ(Helper().GetDefaultIEProxy(), !c.expected.empty());
  EXPECT_EQ(Helper().GetProxyAddress(), c.expected);
}

// The longest text that is taken and the first that is refused. A text of 260 characters is
// dropped as a whole, not cut to 259.
const std::wstring k259(259, L'p');
const std::wstring k260(260, L'p');
const std::string k259Narrow(259, 'p');

INSTANTIATE_TEST_SUITE_P(
    Settings, ProxyDiscoveryTableTest,
    ::testing::Values(
        DiscoveryCase{"ManualHostAndPort",
                      true,
                      Manual(L"manual.proxy:8080"),
                      true,
                      {},
                      "manual.proxy:8080"},
        DiscoveryCase{"ManualListTakesHttpEntry",
                      true,
                      Manual(L"https=secure:443;http=plain:80;socks=s:1080"),
                      true,
                      {},
                      "plain:80"},
        DiscoveryCase{"ManualListSocksOnlyWithoutHttp",
                      true,
                      Manual(L"https=secure:443;socks=s:1080"),
                      true,
                      {},
                      "socks4://s:1080"},
        DiscoveryCase{"ManualSocksEntryKeepsItsOwnScheme",
                      true,
                      Manual(L"socks=socks5://s:1080"),
                      true,
                      {},
                      "socks5://s:1080"},
        DiscoveryCase{"ManualListHttpsOnlyIsNone",
                      true,
                      Manual(L"https=secure:443"),
                      true,
                      {},
                      ""},
        DiscoveryCase{"ManualHttpValueOf259Taken",
                      true,
                      Manual(L"ftp=f:21;http=" + k259),
                      true,
                      {},
                      k259Narrow},
        DiscoveryCase{"ManualHttpValueOf260FallsBackToSocks",
                      true,
                      Manual(L"http=" + k260 + L";socks=s:1"),
                      true,
                      {},
                      "socks4://s:1"},
        DiscoveryCase{"ManualHttpValueOf260AloneIsNone",
                      true,
                      Manual(L"http=" + k260),
                      true,
                      {},
                      ""},
        DiscoveryCase{
            "ManualTextOf259Taken", true, Manual(k259), true, {}, k259Narrow},
        DiscoveryCase{
            "ManualTextOf260IsNone", true, Manual(k260), true, {}, ""},
        // 200 characters but 400 bytes: must not overrun the 261-byte buffer.
        DiscoveryCase{"ManualTextTooLongOnceNarrowIsNone",
                      true,
                      Manual(std::wstring(200, L'\u00e9')),
                      true,
                      {},
                      ""},
        DiscoveryCase{"AutoConfigScriptWinsOverManual", true,
                      AutoConfigUrl(L"http://wpad/proxy.pac", L"manual:1"),
                      true, Answer(L"pac.proxy:3128"), "pac.proxy:3128"},
        DiscoveryCase{"AutoDetectFailingFallsBackToManual",
                      true,
                      AutoDetect(L"manual:1"),
                      false,
                      {},
                      "manual:1"},
        DiscoveryCase{"AutoDetectDirectIgnoresManual",
                      true,
                      AutoDetect(L"manual:1"),
                      true,
                      {},
                      ""},
        DiscoveryCase{"AutoAnswerOf259Taken", true, AutoDetect(), true,
                      Answer(k259), k259Narrow},
        DiscoveryCase{"AutoAnswerOf260IsNoneNotManual", true,
                      AutoDetect(L"manual:1"), true, Answer(k260), ""},
        DiscoveryCase{"AutoSocksAnswerKeepsScheme", true, AutoDetect(), true,
                      Answer(L"socks5://s:1080"), "socks5://s:1080"},
        // The end of a value is looked for from its second character on, so
        // an empty "http=" entry runs on into the next one; the key is the
        // first occurrence.
        DiscoveryCase{"ManualEmptyHttpEntryRunsOnToTheNextSemicolon",
                      true,
                      Manual(L"http=;socks=h:1"),
                      true,
                      {},
                      ";socks=h:1"},
        DiscoveryCase{"ManualOneCharacterHttpValueEndsAtItsSemicolon",
                      true,
                      Manual(L"http=a;socks=h:1"),
                      true,
                      {},
                      "a"},
        DiscoveryCase{"ManualFirstHttpEntryWins",
                      true,
                      Manual(L"http=first:1;http=second:2"),
                      true,
                      {},
                      "first:1"},
        DiscoveryCase{"ManualSocksEntryWithoutHostIsNone",
                      true,
                      Manual(L"https=secure:443;socks=socks5://"),
                      true,
                      {},
                      ""},
        DiscoveryCase{"ManualSocksEntryWithOnlyAPortIsNone",
                      true,
                      Manual(L"socks=:1080"),
                      true,
                      {},
                      ""},
        DiscoveryCase{"ManualHostNamedLikeASchemeIsAHost",
                      true,
                      Manual(L"http:8080"),
                      true,
                      {},
                      "http:8080"},
        // What the Linux source hands on for "socks5://" and "https:///"
        // once their slashes are trimmed: go direct, not through the manual
        // proxy and not through a proxy without a host.
        DiscoveryCase{"AutoAnswerOfABareSchemeGoesDirect", true,
                      AutoDetect(L"manual:1"), true, Answer(L"socks5:"), ""},
        DiscoveryCase{"AutoAnswerOfSchemeAndSlashesGoesDirect", true,
                      AutoDetect(L"manual:1"), true, Answer(L"HTTPS:///"), ""},
        DiscoveryCase{"AutoAnswerOfSchemeAndPortGoesDirect", true,
                      AutoDetect(), true, Answer(L"socks5h://:1080"), ""},
        DiscoveryCase{"UnreadableSettingsTryAutoDetect",
                      false,
                      {},
                      true,
                      Answer(L"auto:1"),
                      "auto:1"},
        DiscoveryCase{"UnreadableSettingsAutoFailingIsNone",
                      false,
                      {},
                      false,
                      Answer(L"auto:1"),
                      ""},
        DiscoveryCase{
            "NothingConfiguredIsNone", true, {}, true, Answer(L"never:1"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyDiscoveryTest, AutoResolutionAsksForTheHomeCenterUrl) {
  // The empty manual text leaves the script as the one source of a proxy.
  source_.config = AutoConfigUrl(L"http://wpad/proxy.pac", L"");
  source_.autoAnswer = Answer(L"pac.proxy:3128");
  ASSERT_TRUE(Helper().GetDefaultIEProxy());
  // The URL asked about is the home center's from the host settings, so a script that decides by
  // host picks the proxy for that server.
  EXPECT_EQ(source_.lastUrl, L"https://home.skyquill.invalid:8443/hub");
  EXPECT_TRUE(source_.lastOptions.useAutoConfigUrl);
  EXPECT_EQ(source_.lastOptions.autoConfigUrl, L"http://wpad/proxy.pac");
  EXPECT_TRUE(source_.lastOptions.autoLogonIfChallenged);

  source_.config = AutoDetect();
  ASSERT_TRUE(Helper().GetDefaultIEProxy());
  // The options are built anew for each discovery; the script from the first one must not carry
  // over.
  EXPECT_FALSE(source_.lastOptions.useAutoConfigUrl);
  EXPECT_EQ(source_.autoCalls, 2);
}

TEST_F(ProxyDiscoveryTest, SystemAccountAsksAsTheConsoleUser) {
  // This user name sends discovery through RunAsConsoleUser, because the service account's own
  // settings are not those of the person at the screen.
  source_.user = L"System";
  source_.config = Manual(L"console.proxy:8080");
  EXPECT_TRUE(Helper().GetDefaultIEProxy());
  EXPECT_EQ(Helper().GetProxyAddress(), "console.proxy:8080");
  EXPECT_EQ(source_.consoleRuns, 1);

  // With nobody at the console the query does not run. The settings are then not read again, so
  // the count stays at 1, and the address found before is dropped.
  source_.consoleUser = false;
  EXPECT_FALSE(Helper().GetDefaultIEProxy());
  EXPECT_EQ(Helper().GetProxyAddress(), "");
  EXPECT_EQ(source_.configReads, 1);
}

TEST_F(ProxyDiscoveryTest, EveryCallDiscoversAnewAndForgetsAGoneProxy) {
  source_.config = Manual(L"first:1");
  EXPECT_TRUE(Helper().GetDefaultIEProxy());
  source_.config = Manual(L"second:2");
  EXPECT_TRUE(Helper().GetDefaultIEProxy());
  EXPECT_EQ(Helper().GetProxyAddress(), "second:2");
  source_.config = CurrentUserProxyConfig();
  EXPECT_FALSE(Helper().GetDefaultIEProxy());
  EXPECT_EQ(Helper().GetProxyAddress(), "");
  // One read for each of the three calls: no result is cached. The ordinary user name also means
  // that the console user is not involved.
  EXPECT_EQ(source_.configReads, 3);
  EXPECT_EQ(source_.consoleRuns, 0);
}

TEST_F(ProxyDiscoveryTest, UnreadableUserNameKeepsTheLastProxy) {
  source_.config = Manual(L"kept:1");
  ASSERT_TRUE(Helper().GetDefaultIEProxy());
  // Discovery stops at the user name, before it reads the settings, so the count stays at 1 and
  // the new empty configuration goes unseen. The call returns false, yet the old address remains;
  // a false result does not imply an empty address.
  source_.userReadable = false;
  source_.config = CurrentUserProxyConfig();
  EXPECT_FALSE(Helper().GetDefaultIEProxy());
  EXPECT_EQ(Helper().GetProxyAddress(), "kept:1");
  EXPECT_EQ(source_.configReads, 1);
}

// Requests on several threads each read a whole proxy text while others
// replace it (a torn text would show here, and under the address sanitizer).
TEST_F(ProxyDiscoveryTest, ConcurrentDiscoveriesHandOutWholeTexts) {
  // The two texts differ in every letter and in length, 200 against 3, so a mixture or a wrongly
  // ended copy equals neither.
  const std::wstring longA(200, L'a');
  const std::wstring longB(3, L'b');
  const std::string narrowA(200, 'a'), narrowB(3, 'b');
  // Set before the threads start, so that the first discovery already finds a proxy. An empty
  // address would be counted as torn.
  source_.SetManual(longB);
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop goes on changing it. The other locals can be
    // shared by reference, since all threads are joined before they go out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Threads 0 and 2 replace the settings while all four discover and read, 1200 rounds in
        // total.
        if (t % 2 == 0) source_.SetManual((i % 2) ? longA : longB);
        Helper().GetDefaultIEProxy();
        // Another thread may have run a discovery since the line above, so either text is right
        // here; what counts is that it is whole.
        const std::string seen = Helper().GetProxyAddress();
        if (seen != narrowA && seen != narrowB) ++torn;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
}

// The Linux source: libproxy reads the proxy environment variables for the
// home-center URL.
struct LibproxyCase {
  const char* name;
  const char* httpsProxy;  // null: unset
  const char* noProxy;     // null: unset
  std::string expected;
};

void PrintTo(const LibproxyCase& c, std::ostream* os) { *os << c.name; }

class LibproxySourceTest : public ::testing::TestWithParam<LibproxyCase> {
 protected:
  void SetUp() override {
    // The home-center URL uses https, so https_proxy is the variable that applies to it, and the
    // bypass case names this URL's host in no_proxy.
    ASSERT_TRUE(UseHostSettings(
        environment_, dir_ / "host_settings.json",
        nlohmann::json{{"nexhubHostUrl", "https://127.0.0.13"},
                       {"logFile", dir_ / "log.txt"}}
            .dump()));
    // Clears both spellings of each proxy variable, and those that describe a desktop session, so
    // that settings of the machine running the test cannot change libproxy's answer.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
          "ALL_PROXY", "no_proxy", "NO_PROXY", "DESKTOP_SESSION",
          "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
          "XDG_CURRENT_DESKTOP"}) {
      environment_.Unset(name);
    }
  }
  ScopedEnvironment environment_;
  TempDir dir_{"libproxy"};
};

TEST_P(LibproxySourceTest, MapsTheAnswerForTheHomeCenterUrl) {
  const LibproxyCase& c = GetParam();
  // A null entry leaves the variable unset, which is not the same as setting it to an empty text.
  if (c.httpsProxy) environment_.Set("https_proxy", c.httpsProxy);
  if (c.noProxy) environment_.Set("no_proxy", c.noProxy);
  // No fake source is installed in this fixture, so the answer comes from the platform's own
  // source.
  IEProxyHelper* helper = IEProxyHelper::GetInstance();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->GetDefaultIEProxy(), !c.expected.empty());
  EXPECT_EQ(helper->GetProxyAddress(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, LibproxySourceTest,
    ::testing::Values(LibproxyCase{"HttpProxy", "http://127.0.0.1:3128",
                                   nullptr, "127.0.0.1:3128"},
                      LibproxyCase{"HttpProxyWithSlash",
                                   "http://127.0.0.1:3128/", nullptr,
                                   "127.0.0.1:3128"},
                      LibproxyCase{"Socks5", "socks5://127.0.0.1:1080", nullptr,
                                   "socks5://127.0.0.1:1080"},
                      LibproxyCase{"Socks4", "socks4://127.0.0.1:1080", nullptr,
                                   "socks4://127.0.0.1:1080"},
                      LibproxyCase{"SocksOfNoVersion", "socks://127.0.0.1:1080",
                                   nullptr, "socks5://127.0.0.1:1080"},
                      LibproxyCase{"SocksWithoutHost", "socks://", nullptr,
                                   ""},
                      LibproxyCase{"Socks5WithoutHost", "socks5://", nullptr,
                                   ""},
                      LibproxyCase{"HttpsWithoutHost", "https:///", nullptr,
                                   ""},
                      LibproxyCase{"NoneSet", nullptr, nullptr, ""},
                      LibproxyCase{"BypassedHost", "http://127.0.0.1:3128",
                                   "127.0.0.13", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
