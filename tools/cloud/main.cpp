// SPDX-License-Identifier: Apache-2.0
// skyquill-cloud: runs the local cloud until SIGTERM or SIGINT.
//   skyquill-cloud --state FILE --pki DIR [--bind-oauth ADDR[:PORT]]
//                  [--bind-smarthome ADDR[:PORT]] [--bind-print ADDR[:PORT]]
//                  [--forward-ipp URI] [--quiet]
//   skyquill-cloud --make-pki DIR
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

#include "ipp_forwarder.h"
#include "local_cloud.h"
#include "option_parser.h"
#include "tls_server.h"

namespace {

using skyquill::cloud::Service;

// Turns the command line into a CloudOptions record, then either writes a test PKI and exits, or
// runs a LocalCloud until a signal ends it. The table below is what the parser in main accepts,
// and ParseBind turns each bind value into one service's address and port. State, forwarding URI
// and certificates are all checked before a cloud is built, so a bad setup ends with a message and
// no listener. Signals are blocked before the cloud starts; main then sleeps until one arrives,
// stops the cloud and returns 0.
skyquill::tools::ToolCommandLine CloudCommandLine() {
  return {
      "skyquill-cloud",
      "",
      0,
      0,
      "Runs the local account, smart-home and print services over HTTPS on "
      "loopback\n"
      "until SIGTERM or SIGINT. Needs --state and --pki, or only "
      "--make-pki.",
      {
          {"state", 0, "FILE", "cloud state: users, devices, clients (JSON)"},
          {"pki", 0, "DIR", "certificates and keys the services present"},
          {"make-pki", 0, "DIR", "write a fresh test PKI into DIR and exit"},
          {"bind-oauth", 0, "ADDR[:PORT]",
           "account service address (default 127.0.0.11:443)"},
          {"bind-smarthome", 0, "ADDR[:PORT]",
           "smart-home service address (default 127.0.0.12:443)"},
          {"bind-print", 0, "ADDR[:PORT]",
           "print service address (default 127.0.0.13:443)"},
          {"forward-ipp", 0, "URI",
           "send every printed task on to this IPP printer, e.g. "
           "ipp://127.0.0.1:631/printers/NAME (a device's own \"ippUri\" "
           "wins)"},
          {"quiet", 0, "", "no line per request"},
      },
      "Prints where each service listens, then 'ready', then one line per "
      "request.",
  };
}

bool ParseBind(const std::string& text, skyquill::cloud::ServiceOptions* o) {
  size_t colon = text.find(':');
  std::string address = text.substr(0, colon);
  int port = skyquill::cloud::kDefaultPort;
  if (colon != std::string::npos) {
    char* end = nullptr;
    long p = std::strtol(text.c_str() + colon + 1, &end, 10);
    // Text left over after the number, as in "80x", refuses the value, and so does 65536. Port 0
    // passes and asks for a free port.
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
  skyquill::tools::OptionParser parser(CloudCommandLine());
  const int parsed = parser.Parse(argc, argv, std::cout, std::cerr);
  // A negative result means the run goes on; zero or more is the exit code to end with.
  if (parsed >= 0) return parsed;
  const std::string stateFile = parser.Value("state");
  const std::string pkiDir = parser.Value("pki");
  const std::string makePki = parser.Value("make-pki");
  const bool quiet = parser.Has("quiet");
  skyquill::cloud::CloudOptions options;
  // An absent option leaves its service at the default from CloudOptions. Bind values are checked
  // even when --make-pki is given.
  for (auto [name, service] :
       {std::pair{"bind-oauth", &options.oauth},
        std::pair{"bind-smarthome", &options.smartHome},
        std::pair{"bind-print", &options.print}}) {
    if (parser.Has(name) && !ParseBind(parser.Value(name), service)) {
      return parser.Fail(std::cerr, std::string("--") + name +
                                        " needs a loopback ADDR[:PORT]");
    }
  }
  if (makePki.empty() && (stateFile.empty() || pkiDir.empty())) {
    return parser.Fail(std::cerr, "--state and --pki are required");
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
  if (!skyquill::cloud::LoadCloudState(stateFile, &options.state, &error)) {
    std::fprintf(stderr, "skyquill-cloud: %s\n", error.c_str());
    return 1;
  }
  if (parser.Has("forward-ipp")) {
    skyquill::cloud::IppPrinterAddress printer;
    if (!skyquill::cloud::ParseIppPrinterUri(parser.Value("forward-ipp"),
                                             &printer, &error)) {
      return parser.Fail(std::cerr, "--forward-ipp: " + error);
    }
    // Set after the state is loaded, so the command line replaces whatever the load left in this
    // field. The parsed `printer` serves only as a check; the URI is kept as text.
    options.state.forwardIppUri = parser.Value("forward-ipp");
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
  // Static, so the log function can use it without a capture and it outlives `cloud`. It keeps
  // request lines and main's own lines from mixing.
  static std::mutex outputLock;
  if (!quiet) {
    options.accessLog = [](const std::string& line) {
      std::lock_guard<std::mutex> lock(outputLock);
      std::printf("%s\n", line.c_str());
      // A piped stdout is normally block-buffered; the flush lets a reader see each line at once.
      std::fflush(stdout);
    };
  }

  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Threads inherit this mask when they are created, so it must come before LocalCloud. In a
  // thread without it, SIGTERM's default action would end the process before Stop could run.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  skyquill::cloud::LocalCloud cloud(options);
  if (!cloud.Start(&error)) {
    std::fprintf(stderr, "skyquill-cloud: %s\n", error.c_str());
    return 1;
  }
  {
    // The services already answer by now. Holding the lock over the whole block keeps request
    // lines from landing before "ready".
    std::lock_guard<std::mutex> lock(outputLock);
    for (Service s : {Service::kOAuth, Service::kSmartHome, Service::kPrint}) {
      std::printf("%s listening on %s\n", skyquill::cloud::ServiceName(s),
                  cloud.Origin(s).c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);
  }
  int received = 0;
  // A signal that came in during Start stayed pending and is taken here at once.
  sigwait(&signals, &received);
  cloud.Stop();
  {
    std::lock_guard<std::mutex> lock(outputLock);
    std::printf("stopped on signal %d\n", received);
    std::fflush(stdout);
  }
  return 0;
}
