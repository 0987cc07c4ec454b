// SPDX-License-Identifier: Apache-2.0
// Proxy texts as the user's settings hold them: a manual text (host and
// port, or a per-scheme list), an automatic answer, and through libproxy the
// proxy environment. The first byte picks the source.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/code_page.h"
#include "platform/proxy_settings_source.h"
#include "skyquill/skyquill.h"

using skyquill::platform::AutoProxyOptions;
using skyquill::platform::CurrentUserProxyConfig;
using skyquill::platform::ProxyInfo;

namespace {

class TextSource : public skyquill::platform::ProxySettingsSource {
 public:
  bool automatic = false;
  std::wstring text;

  bool GetCurrentUserConfig(CurrentUserProxyConfig& config) override {
    config = CurrentUserProxyConfig();
    config.autoDetect = automatic;
    config.hasProxy = true;
    config.proxy = text;
    return true;
  }
  bool GetProxyForUrl(const std::wstring&, const AutoProxyOptions&,
                      ProxyInfo& answer) override {
    answer = ProxyInfo();
    answer.hasProxy = true;
    answer.proxy = text;
    return true;
  }
  bool GetUserName(std::wstring& name) override {
    name = L"alice";
    return true;
  }
  bool GetLogonDomain(std::wstring&) override { return false; }
  bool RunAsConsoleUser(const std::function<void()>& query) override {
    query();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = skyquill::fuzz::ScratchDir(
      R"({"nexhubHostUrl": "https://127.0.0.13/hub"})");
  static TextSource source;
  if (size < 1) return 0;
  const std::string text = skyquill::fuzz::Text(data + 1, size - 1);
  IEProxyHelper* helper = IEProxyHelper::GetInstance();
  if (!helper) __builtin_trap();

  if (data[0] % 3 == 2) {
    // libproxy reads the variable on every lookup; a zero byte ends it.
    skyquill::platform::SetProxySettingsSourceForTesting(nullptr);
    setenv("https_proxy", text.c_str(), 1);
  } else {
    source.automatic = data[0] % 3 == 1;
    source.text = skyquill::platform::NarrowToWide(text);
    skyquill::platform::SetProxySettingsSourceForTesting(&source);
  }
  const bool found = helper->GetDefaultIEProxy();
  const std::string proxy = helper->GetProxyAddress();
  if (found == proxy.empty() || proxy.size() > 259 + 9) __builtin_trap();
  return 0;
}
