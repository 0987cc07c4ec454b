// SPDX-License-Identifier: Apache-2.0
// The user's proxy on POSIX through libproxy, which reads the environment,
// the desktop's settings and PAC files for a given URL.
//
// Linux has no logon domain and no system account to impersonate from:
// GetLogonDomain reports none, and RunAsConsoleUser runs the query as the
// process's own user, who already is the interactive one.
#include "platform/proxy_settings_source.h"

#include <proxy.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/code_page.h"
#include "platform/user_session.h"

namespace skyquill::platform {
namespace {

struct FactoryDeleter {
  void operator()(pxProxyFactory* factory) const {
    px_proxy_factory_free(factory);
  }
};
struct ProxyListDeleter {
  void operator()(char** list) const { px_proxy_factory_free_proxies(list); }
};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// One libproxy answer as the discovery expects it. False for a scheme no
// request path can use.
bool MapLibproxyEntry(const std::string& entry, ProxyInfo& answer) {
  std::string text;
  if (StartsWith(entry, "direct://")) {
    answer.hasProxy = false;
    return true;
  }
  if (StartsWith(entry, "http://")) {
    text = entry.substr(7);
  } else if (StartsWith(entry, "socks://")) {
    // Version unspecified: SOCKS 5 is what such settings mean today; there is
    // no fallback to version 4.
    text = "socks5://" + entry.substr(8);
  } else if (StartsWith(entry, "socks4://") || StartsWith(entry, "socks5://") ||
             StartsWith(entry, "https://")) {
    text = entry;
  } else {
    return false;
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return false;
  answer.hasProxy = true;
  answer.proxy = NarrowToWide(text);
  return true;
}

class LibproxySource : public ProxySettingsSource {
 public:
  // libproxy resolves every URL itself, so the settings always say
  // "automatic" and name no manual proxy.
  bool GetCurrentUserConfig(CurrentUserProxyConfig& config) override {
    config = CurrentUserProxyConfig();
    config.autoDetect = true;
    return true;
  }

  bool GetProxyForUrl(const std::wstring& url, const AutoProxyOptions&,
                      ProxyInfo& answer) override {
    answer = ProxyInfo();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!factory_) factory_.reset(px_proxy_factory_new());
    if (!factory_) return false;
    std::unique_ptr<char*, ProxyListDeleter> list(px_proxy_factory_get_proxies(
        factory_.get(), WideToNarrow(url).c_str()));
    if (!list) return false;
    for (char** entry = list.get(); *entry; ++entry) {
      if (MapLibproxyEntry(*entry, answer)) return true;
    }
    return false;
  }

  bool GetUserName(std::wstring& name) override {
    return CurrentUserName(name);
  }

  bool GetLogonDomain(std::wstring&) override { return false; }

  bool RunAsConsoleUser(const std::function<void()>& query) override {
    query();
    return true;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<pxProxyFactory, FactoryDeleter> factory_;
};

std::atomic<ProxySettingsSource*> g_testSource{nullptr};

}  // namespace

ProxySettingsSource& CurrentProxySettingsSource() {
  if (ProxySettingsSource* source = g_testSource.load()) return *source;
  static LibproxySource source;
  return source;
}

void SetProxySettingsSourceForTesting(ProxySettingsSource* source) {
  g_testSource.store(source);
}

}  // namespace skyquill::platform
