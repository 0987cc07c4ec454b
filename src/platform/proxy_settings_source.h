// SPDX-License-Identifier: Apache-2.0
// Where the interactive user's proxy settings come from: WinHTTP's records
// on Windows, libproxy on POSIX. Shaped like the WinHTTP records so the
// discovery algorithm is the same on both.
#pragma once

#include <functional>
#include <string>

namespace skyquill::platform {

// WINHTTP_CURRENT_USER_IE_PROXY_CONFIG.
struct CurrentUserProxyConfig {
  bool autoDetect = false;
  bool hasAutoConfigUrl = false;
  std::wstring autoConfigUrl;
  bool hasProxy = false;
  std::wstring proxy;
  bool hasProxyBypass = false;
  std::wstring proxyBypass;
};

// WINHTTP_AUTOPROXY_OPTIONS.
struct AutoProxyOptions {
  bool useAutoConfigUrl = false;  // else auto-detect via DHCP and DNS A
  std::wstring autoConfigUrl;
  bool autoLogonIfChallenged = false;
};

// WINHTTP_PROXY_INFO. A proxy that is not an HTTP proxy carries its scheme
// ("socks5://host:port"); an HTTP proxy is "host:port".
struct ProxyInfo {
  bool hasProxy = false;
  std::wstring proxy;
  bool hasProxyBypass = false;
  std::wstring proxyBypass;
};

class ProxySettingsSource {
 public:
  virtual ~ProxySettingsSource() = default;

  // WinHttpGetIEProxyConfigForCurrentUser; false when unreadable.
  virtual bool GetCurrentUserConfig(CurrentUserProxyConfig& config) = 0;
  // WinHttpGetProxyForUrl on an asynchronous session; false on failure.
  // True with no proxy in `answer` means "go direct".
  virtual bool GetProxyForUrl(const std::wstring& url,
                              const AutoProxyOptions& options,
                              ProxyInfo& answer) = 0;
  // GetUserNameW for the calling thread; false when it cannot be read.
  virtual bool GetUserName(std::wstring& name) = 0;
  // Logon domain of the user the host works for (the console user when the
  // host runs as the system account); false when unknown.
  virtual bool GetLogonDomain(std::wstring& domain) = 0;
  // Runs `query` as the console user when the host runs as the system
  // account; false (query not run) when there is no console user or no
  // impersonation.
  virtual bool RunAsConsoleUser(const std::function<void()>& query) = 0;
};

// The process-wide source.
ProxySettingsSource& CurrentProxySettingsSource();

// Test-only: replaces the source; null restores the platform's own.
void SetProxySettingsSourceForTesting(ProxySettingsSource* source);

}  // namespace skyquill::platform
