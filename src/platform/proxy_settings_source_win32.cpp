// SPDX-License-Identifier: Apache-2.0
// The user's proxy on Windows: WinHTTP's view of the user's settings, the
// terminal-services console session and the local security authority's
// logon sessions.
#include "platform/proxy_settings_source.h"

#include <windows.h>
// After windows.h: these need its types.
#include <ntsecapi.h>
#include <winhttp.h>
#include <wtsapi32.h>

#include <atomic>
#include <memory>

#include "platform/user_session.h"

// windows.h maps this name to its A/W functions; ours is a method.
#undef GetUserName

namespace skyquill::platform {
namespace {

// Answers the discovery's questions by asking Windows afresh on each call; the only state kept
// between calls is the atomic test override that CurrentProxySettingsSource consults first. What a
// system call hands out goes into a small owner that calls the matching release function, so early
// returns still free it. The user name is read for the calling thread, so a query run through
// RunAsConsoleUser sees the console user's name. The constant is what WTSGetActiveConsoleSessionId
// returns when no session is attached to the console.
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

struct GlobalFreer {
  void operator()(wchar_t* text) const { GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreer>;

struct WinHttpCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};

struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};

struct LsaFreer {
  void operator()(void* buffer) const { LsaFreeReturnBuffer(buffer); }
};

struct WtsFreer {
  void operator()(wchar_t* memory) const { WTSFreeMemory(memory); }
};

// Takes one WinHTTP text: copies it out and frees it.
bool TakeText(wchar_t* raw, std::wstring& target) {
  // The owner comes before the null test so that the buffer is freed even if the copy throws;
  // unique_ptr skips its deleter for null. On null, target keeps its old value.
  GlobalText owner(raw);
  if (raw == nullptr) return false;
  target = raw;
  return true;
}

std::wstring FromLsa(const LSA_UNICODE_STRING& text) {
  if (text.Buffer == nullptr) return {};
  // Length counts bytes and the buffer need not end in a zero, so the size is passed explicitly: a
  // Length of 10 gives 5 two-byte characters.
  return std::wstring(text.Buffer, text.Length / sizeof(wchar_t));
}

// The ordinal comparison does not depend on the locale, so "System" equals "SYSTEM" under every
// language setting.
bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

class WinHttpSource : public ProxySettingsSource {
 public:
  bool GetCurrentUserConfig(CurrentUserProxyConfig& config) override {
    config = CurrentUserProxyConfig();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&raw)) return false;
    config.autoDetect = raw.fAutoDetect == TRUE;
    // WinHTTP leaves these texts for the caller to free, so all three are taken even when
    // autoDetect is set.
    config.hasAutoConfigUrl =
        TakeText(raw.lpszAutoConfigUrl, config.autoConfigUrl);
    config.hasProxy = TakeText(raw.lpszProxy, config.proxy);
    config.hasProxyBypass = TakeText(raw.lpszProxyBypass, config.proxyBypass);
    return true;
  }

  bool GetProxyForUrl(const std::wstring& url, const AutoProxyOptions& options,
                      ProxyInfo& answer) override {
    answer = ProxyInfo();
    WINHTTP_AUTOPROXY_OPTIONS raw{};
    if (options.useAutoConfigUrl) {
      raw.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      raw.lpszAutoConfigUrl = options.autoConfigUrl.c_str();
    } else {
      raw.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      raw.dwAutoDetectFlags =
          WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    raw.fAutoLogonIfChallenged = options.autoLogonIfChallenged ? TRUE : FALSE;
    std::unique_ptr<void, WinHttpCloser> session(WinHttpOpen(
        nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
    if (!session) return false;
    WINHTTP_PROXY_INFO info{};
    const bool ok =
        WinHttpGetProxyForUrl(session.get(), url.c_str(), &raw, &info) == TRUE;
    // Both texts are taken before the result is examined, so whatever was filled in is freed on
    // failure too. The reset below then keeps a partial answer from reaching the caller.
    answer.hasProxy = TakeText(info.lpszProxy, answer.proxy);
    answer.hasProxyBypass = TakeText(info.lpszProxyBypass, answer.proxyBypass);
    if (!ok) answer = ProxyInfo();
    return ok;
  }

  bool GetUserName(std::wstring& name) override {
    return CurrentUserName(name);
  }

  bool GetLogonDomain(std::wstring& domain) override {
    ULONG count = 0;
    LUID* raw = nullptr;
    if (LsaEnumerateLogonSessions(&count, &raw) != 0) return false;
    std::unique_ptr<void, LsaFreer> sessions(raw);
    std::wstring user;
    if (!CurrentUserName(user)) return false;

    // The system account's own domain says nothing about the person at the console, so that
    // session is asked instead. If the query fails, control falls through to the search below,
    // still with SYSTEM as the name.
    if (EqualIgnoringCase(user, L"SYSTEM")) {
      const DWORD console = WTSGetActiveConsoleSessionId();
      if (console == kNoConsoleSession) return false;
      wchar_t* text = nullptr;
      DWORD bytes = 0;
      if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, console,
                                      WTSDomainName, &text, &bytes)) {
        std::unique_ptr<wchar_t, WtsFreer> owner(text);
        domain = text != nullptr ? text : L"";
        return true;
      }
    }
    // The first session with a matching name decides, even if its domain is empty. Sessions that
    // cannot be read or have no user name are skipped rather than ending the search.
    for (ULONG i = 0; i < count; ++i) {
      SECURITY_LOGON_SESSION_DATA* data = nullptr;
      if (LsaGetLogonSessionData(&raw[i], &data) != 0 || data == nullptr) {
        continue;
      }
      std::unique_ptr<void, LsaFreer> owner(data);
      const std::wstring sessionUser = FromLsa(data->UserName);
      if (sessionUser.empty() || !EqualIgnoringCase(sessionUser, user)) {
        continue;
      }
      domain = FromLsa(data->LogonDomain);
      return true;
    }
    return false;
  }

  bool RunAsConsoleUser(const std::function<void()>& query) override {
    const DWORD console = WTSGetActiveConsoleSessionId();
    if (console == kNoConsoleSession) return false;
    HANDLE raw = nullptr;
    if (!WTSQueryUserToken(console, &raw)) return false;
    std::unique_ptr<void, HandleCloser> token(raw);
    if (!ImpersonateLoggedOnUser(raw)) return false;
    // Created only once impersonation has succeeded, and destroyed before the token is closed. The
    // thread gets its own identity back even when the query throws.
    struct Revert {
      ~Revert() { RevertToSelf(); }
    } revert;
    query();
    return true;
  }
};

std::atomic<ProxySettingsSource*> g_testSource{nullptr};

}  // namespace

ProxySettingsSource& CurrentProxySettingsSource() {
  if (ProxySettingsSource* source = g_testSource.load()) return *source;
  static WinHttpSource source;
  return source;
}

// Ownership stays with the caller: the source must outlive its use here, and references handed out
// earlier still point to the previous one.
void SetProxySettingsSourceForTesting(ProxySettingsSource* source) {
  g_testSource.store(source);
}

}  // namespace skyquill::platform
