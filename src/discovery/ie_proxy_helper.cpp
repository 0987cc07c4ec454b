// SPDX-License-Identifier: Apache-2.0
// Discovery of the interactive user's system proxy. The settings come from
// the platform's proxy settings source; the precedence and the limits here
// are the same on every platform.
#include <cstring>
#include <cwctype>

#include "common/ascii_text.h"
#include "common_cfg_mgr.h"
#include "platform/code_page.h"
#include "platform/proxy_settings_source.h"
#include "skyquill/skyquill.h"

using skyquill::platform::AutoProxyOptions;
using skyquill::platform::CurrentProxySettingsSource;
using skyquill::platform::CurrentUserProxyConfig;
using skyquill::platform::ProxyInfo;

namespace {

// Room for 259 characters of proxy text and the terminating zero; one more
// byte of slack as the buffer has always had.
constexpr size_t kProxyBufferSize = 261;
constexpr size_t kProxyTextCapacity = 260;
// A logon domain longer than this never counts as the domain looked for.
constexpr size_t kMaxDomainLength = 130;

bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

bool IsSystemAccount(const std::wstring& user) {
  return EqualsIgnoreCase(user, L"SYSTEM");
}

// False for a proxy text that names no host ("socks5:", "https://",
// "socks4://:1080"), as libproxy hands out for "socks://" or "https:///":
// libcurl refuses such a proxy, so every request would fail where going
// direct may work.
bool NamesAHost(const std::string& proxy) {
  static const char* const kSchemes[] = {"http:",   "https:",   "socks:",
                                         "socks4:", "socks4a:", "socks5:",
                                         "socks5h:"};
  std::string rest = proxy;
  for (const std::string scheme : kSchemes) {
    if (!skyquill::StartsWithIgnoreCase(rest, scheme)) continue;
    // "http:8080" is the host "http" and a port, not a scheme.
    if (rest.size() == scheme.size() || rest[scheme.size()] == '/') {
      const size_t host = rest.find_first_not_of('/', scheme.size());
      rest = host == std::string::npos ? std::string() : rest.substr(host);
    }
    break;
  }
  return !rest.empty() && rest[0] != ':';
}

}  // namespace

IEProxyHelper::IEProxyHelper() = default;
IEProxyHelper::~IEProxyHelper() = default;

IEProxyHelper* IEProxyHelper::GetInstance() {
  try {
    static IEProxyHelper instance;
    if (!instance.initialized_.load()) instance.Init();
    return &instance;
  } catch (...) {
    return nullptr;
  }
}

void IEProxyHelper::Init() {
  std::lock_guard<std::mutex> guard(lock_);
  if (initialized_.load()) return;
  chinaDomain_ = CheckChinaDomain();
  homeCenterUrl_ =
      ProductAdapt::CommonCfgMgr::GetInstance()->GetNexhubHostURL();
  initialized_.store(true);
}

bool IEProxyHelper::CheckChinaDomain() {
  std::wstring domain;
  if (!CurrentProxySettingsSource().GetLogonDomain(domain)) return false;
  if (domain.size() > kMaxDomainLength) return false;
  return domain == L"CHINA";
}

bool IEProxyHelper::GetDefaultIEProxy() {
  try {
    // Without a target URL discovery never runs, so nothing was ever found.
    if (homeCenterUrl_.empty()) return !GetProxyAddress().empty();

    char buffer[kProxyBufferSize] = {};
    std::string scheme;
    auto& source = CurrentProxySettingsSource();
    std::wstring user;
    if (!source.GetUserName(user)) return false;
    if (!IsSystemAccount(user)) {
      QueryCurrentUserProxy(buffer, kProxyTextCapacity, scheme);
    } else {
      // The system account's own settings name no proxy: ask as the console
      // user, or find none.
      source.RunAsConsoleUser(
          [&] { QueryCurrentUserProxy(buffer, kProxyTextCapacity, scheme); });
    }
    std::string found(buffer);
    if (!found.empty()) found = scheme + found;
    if (!NamesAHost(found)) found.clear();

    std::lock_guard<std::mutex> guard(lock_);
    proxyAddress_ = found;
    return !proxyAddress_.empty();
  } catch (...) {
    return false;
  }
}

std::string IEProxyHelper::GetProxyAddress() const {
  try {
    std::lock_guard<std::mutex> guard(lock_);
    return proxyAddress_;
  } catch (...) {
    return std::string();
  }
}

void IEProxyHelper::QueryCurrentUserProxy(char* buffer, size_t capacity,
                                          std::string& scheme) {
  std::lock_guard<std::mutex> guard(lock_);
  CurrentUserProxyConfig config;
  AutoProxyOptions options;
  ProxyInfo answer;
  bool automatic = false;
  if (CurrentProxySettingsSource().GetCurrentUserConfig(config)) {
    automatic = config.autoDetect;
    if (config.hasAutoConfigUrl) {
      automatic = true;
      options.useAutoConfigUrl = true;
      options.autoConfigUrl = config.autoConfigUrl;
    }
  } else {
    automatic = true;
  }

  if (automatic) automatic = ResolveAutoProxy(options, answer, homeCenterUrl_);

  if (automatic) {
    // A successful automatic answer wins even when it names no proxy.
    if (answer.hasProxy && !answer.proxy.empty() &&
        answer.proxy.size() < capacity) {
      ToNarrow(buffer, capacity, answer.proxy);
    }
  } else if (config.hasProxy && !config.proxy.empty()) {
    const std::string manual = skyquill::platform::WideToNarrow(config.proxy);
    if (manual.find('=') == std::string::npos) {
      if (config.proxy.size() < capacity) {
        ToNarrow(buffer, capacity, config.proxy);
      }
    } else if (!ExtractProxyByScheme(manual, buffer, capacity, "http=")) {
      // A "socks=" entry is a SOCKS 4 proxy in these settings; libcurl must
      // be told so, as an HTTP proxy it could never work.
      if (ExtractProxyByScheme(manual, buffer, capacity, "socks=") &&
          std::strstr(buffer, "://") == nullptr) {
        scheme = "socks4://";
      }
    }
  }
  FreeProxyConfig(answer, config);
}

bool IEProxyHelper::ResolveAutoProxy(AutoProxyOptions& options,
                                     ProxyInfo& answer,
                                     const std::string& targetUrl) {
  options.autoLogonIfChallenged = true;
  const std::string narrowUrl(targetUrl.c_str());
  const std::wstring wideUrl = skyquill::platform::NarrowToWide(narrowUrl);
  if (wideUrl.empty()) return true;
  return CurrentProxySettingsSource().GetProxyForUrl(wideUrl, options, answer);
}

bool IEProxyHelper::ExtractProxyByScheme(const std::string& text, char* buffer,
                                         size_t capacity,
                                         const std::string& key) {
  if (text.empty() || !buffer || key.empty() || capacity < 1) return false;
  const size_t keyAt = text.find(key);
  if (keyAt == std::string::npos) return false;
  const size_t start = keyAt + key.size();
  // The search for the end starts at the value's second character.
  size_t end = text.find(';', start + 1);
  if (end == std::string::npos) end = text.size();
  const size_t length = end > start ? end - start : 0;
  if (length >= capacity) return false;
  std::memcpy(buffer, text.data() + start, length);
  buffer[length] = '\0';
  return true;
}

void IEProxyHelper::ToNarrow(char* buffer, size_t capacity,
                             const std::wstring& text) {
  if (!buffer || capacity < 1) return;
  // A wide character may take several narrow bytes; a text that does not fit
  // is dropped instead of overrunning the buffer.
  const std::string narrow = skyquill::platform::WideToNarrow(text);
  if (narrow.size() >= capacity) return;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
}

void IEProxyHelper::FreeProxyConfig(ProxyInfo& answer,
                                    CurrentUserProxyConfig& config) {
  answer = ProxyInfo();
  config = CurrentUserProxyConfig();
}
