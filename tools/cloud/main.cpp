// skyquill-cloud: runs the local cloud until SIGTERM or SIGINT.
#include <cstdio>

int main() {
  std::fprintf(stderr, "skyquill-cloud: not built yet\n");
  return 1;
}
