// skyquill-cloud: runs the local cloud until SIGTERM or SIGINT.
//   skyquill-cloud --state FILE --pki DIR [--bind-oauth ADDR[:PORT]]
//                  [--bind-smarthome ADDR[:PORT]] [--bind-print ADDR[:PORT]]
//                  [--quiet]
//   skyquill-cloud --make-pki DIR
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "local_cloud.h"
#include "tls_server.h"

namespace {

using skyquill::cloud::Service;

int Usage() {
  std::fprintf(stderr,
               "usage: skyquill-cloud --state FILE --pki DIR "
               "[--bind-oauth ADDR[:PORT]] [--bind-smarthome ADDR[:PORT]] "
               "[--bind-print ADDR[:PORT]] [--quiet]\n"
               "       skyquill-cloud --make-pki DIR\n");
  return 2;
}

bool ParseBind(const std::string& text, skyquill::cloud::ServiceOptions* o) {
  size_t colon = text.find(':');
  std::string address = text.substr(0, colon);
  int port = skyquill::cloud::kDefaultPort;
  if (colon != std::string::npos) {
    char* end = nullptr;
    long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || p < 0 || p > 65535) return false;
    port = static_cast<int>(p);
  }
  if (!skyquill::cloud::IsLoopbackAddress(address)) {
    std::fprintf(stderr,
                 "skyquill-cloud: %s is not a loopback address (127.0.0.0/8)\n",
                 address.c_str());
    return false;
  }
  o->address = address;
  o->port = port;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string stateFile, pkiDir, makePki;
  bool quiet = false;
  skyquill::cloud::CloudOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string bind;
    bool ok = true;
    if (a == "--state") {
      ok = value(&stateFile);
    } else if (a == "--pki") {
      ok = value(&pkiDir);
    } else if (a == "--make-pki") {
      ok = value(&makePki);
    } else if (a == "--bind-oauth") {
      ok = value(&bind) && ParseBind(bind, &options.oauth);
    } else if (a == "--bind-smarthome") {
      ok = value(&bind) && ParseBind(bind, &options.smartHome);
    } else if (a == "--bind-print") {
      ok = value(&bind) && ParseBind(bind, &options.print);
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      ok = false;
    }
    if (!ok) return Usage();
  }

  std::string error;
  if (!makePki.empty()) {
    if (!skyquill::cloud::MakeTestPki(makePki, nullptr, &error)) {
      std::fprintf(stderr, "skyquill-cloud: %s\n", error.c_str());
      return 1;
    }
    std::printf(
        "test PKI written to %s (cacert.pem, smarthomerootcert.pem, "
        "server certificates)\n",
        makePki.c_str());
    return 0;
  }
  if (stateFile.empty() || pkiDir.empty()) return Usage();
  if (!skyquill::cloud::LoadCloudState(stateFile, &options.state, &error)) {
    std::fprintf(stderr, "skyquill-cloud: %s\n", error.c_str());
    return 1;
  }
  options.pki = skyquill::cloud::TestPkiIn(pkiDir);
  if (!skyquill::cloud::TestPkiComplete(options.pki)) {
    std::fprintf(stderr,
                 "skyquill-cloud: no complete PKI in %s; make one with "
                 "--make-pki %s\n",
                 pkiDir.c_str(), pkiDir.c_str());
    return 1;
  }
  options.keepRequestBodies = false;
  static std::mutex outputLock;
  if (!quiet) {
    options.accessLog = [](const std::string& line) {
      std::lock_guard<std::mutex> lock(outputLock);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    };
  }

  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  skyquill::cloud::LocalCloud cloud(options);
  if (!cloud.Start(&error)) {
    std::fprintf(stderr, "skyquill-cloud: %s\n", error.c_str());
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(outputLock);
    for (Service s : {Service::kOAuth, Service::kSmartHome, Service::kPrint}) {
      std::printf("%s listening on %s\n", skyquill::cloud::ServiceName(s),
                  cloud.Origin(s).c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);
  }
  int received = 0;
  sigwait(&signals, &received);
  cloud.Stop();
  {
    std::lock_guard<std::mutex> lock(outputLock);
    std::printf("stopped on signal %d\n", received);
    std::fflush(stdout);
  }
  return 0;
}
