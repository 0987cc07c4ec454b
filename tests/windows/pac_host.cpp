// SPDX-License-Identifier: Apache-2.0
// pac_host.exe SCRIPT URLFILE: serves the proxy configuration script in
// SCRIPT on loopback until killed, for the end-to-end proxy scenarios. It
// first resolves a URL through the script itself, as the library does:
// Wine starts its desktop process on a process's first script evaluation,
// which takes longer than the library's sign-in wait, so the print that
// follows finds it running. Only then is the script's URL written to URLFILE.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "pac_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pac_host.exe SCRIPT URLFILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), {});
  if (script.empty()) {
    std::fprintf(stderr, "pac_host: no script in %s\n", argv[1]);
    return 1;
  }
  skyquill::test::PacServer server(script);
  if (server.port() == 0) {
    std::fprintf(stderr, "pac_host: cannot listen\n");
    return 1;
  }
  const std::wstring url =
      L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/proxy.pac";

  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = url.c_str();
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO answer{};
  const ULONGLONG begin = GetTickCount64();
  const BOOL resolved =
      session != nullptr &&
      WinHttpGetProxyForUrl(session, L"https://print.skyquill.test/", &options,
                            &answer);
  std::printf("pac_host: first evaluation %s in %llu ms: %ls\n",
              resolved ? "answered" : "failed", GetTickCount64() - begin,
              answer.lpszProxy != nullptr ? answer.lpszProxy : L"(none)");
  if (answer.lpszProxy != nullptr) GlobalFree(answer.lpszProxy);
  if (answer.lpszProxyBypass != nullptr) GlobalFree(answer.lpszProxyBypass);
  if (session != nullptr) WinHttpCloseHandle(session);
  if (!resolved) return 1;

  // Written whole, then renamed, so the script never reads half a URL.
  const std::string target = argv[2];
  const std::string partial = target + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << "http://127.0.0.1:" << server.port() << "/proxy.pac\n";
  }
  if (!MoveFileExA(partial.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    std::fprintf(stderr, "pac_host: cannot write %s\n", target.c_str());
    return 1;
  }
  std::fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
