// SPDX-License-Identifier: Apache-2.0
// skyquill-testcups: the tests' own print spooler as a program, for
// scripts/demo --cups. Run inside a private network namespace.
//   skyquill-testcups QUEUE [PORT]
// Prints "uri <printer URI>", "output <folder>" and "ready", then serves
// until SIGTERM or SIGINT and removes its folder.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cups_server.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: skyquill-testcups QUEUE [PORT]\n");
    return 2;
  }
  int port = argc == 3 ? std::atoi(argv[2]) : 631;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "skyquill-testcups: bad port %s\n", argv[2]);
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  skyquill::test::CupsServer cups(port);
  std::string why;
  if (cups.Start(&why) != skyquill::test::CupsServer::Started::kYes ||
      !cups.AddQueue(argv[1], &why)) {
    std::fprintf(stderr, "skyquill-testcups: %s\n", why.c_str());
    return 1;
  }
  std::printf("uri %s\noutput %s\nready\n", cups.PrinterUri(argv[1]).c_str(),
              cups.OutputDir().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  cups.Stop();
  return 0;
}
