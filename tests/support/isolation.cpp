// SPDX-License-Identifier: Apache-2.0
// Namespaces for test processes: private network (own loopback, no route
// out) and private mounts (so the CA bundle can be swapped for this process
// only).
#include "isolation.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace skyquill::test {
namespace {

bool g_isolated = false;
// Bind mounts TrustInSystemStore stacked over the CA file; undone before the
// next one, since the bundle of an earlier test may be deleted by now.
int g_trustMounts = 0;

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool WriteProcFile(const std::string& path, const std::string& text,
                   std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Errno("open " + path);
    return false;
  }
  ssize_t n = ::write(fd, text.data(), text.size());
  int saved = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    errno = saved;
    *error = Errno("write " + path);
    return false;
  }
  return true;
}

bool BringLoopbackUp(std::string* error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = Errno("socket");
    return false;
  }
  struct ifreq ifr {};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (!ok) *error = Errno("bring lo up");
  ::close(fd);
  return ok;
}

}  // namespace

bool IsolateProcess(std::string* error) {
  std::string local;
  if (!error) error = &local;
  if (g_isolated) return true;
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  bool needUserNs = ::geteuid() != 0;
  if (!needUserNs && ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    // Root without the capability (e.g. inside a container): a user
    // namespace gives it back for the namespaces we own.
    if (errno != EPERM) {
      *error = Errno("unshare");
      return false;
    }
    needUserNs = true;
  }
  if (needUserNs) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
      *error = Errno("unshare with a user namespace");
      return false;
    }
    if (!WriteProcFile("/proc/self/setgroups", "deny", error) ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1",
                       error) ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1",
                       error)) {
      return false;
    }
  }
  // Without this a bind mount would propagate back to the real system.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *error = Errno("make mounts private");
    return false;
  }
  if (!BringLoopbackUp(error)) return false;
  ::setenv("SKYQUILL_ISOLATED", "1", 1);
  g_isolated = true;
  return true;
}

bool IsIsolated() {
  if (g_isolated) return true;
  const char* flag = std::getenv("SKYQUILL_ISOLATED");
  return flag && std::strcmp(flag, "1") == 0;
}

std::string DefaultCurlCaFile() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info && info->cainfo) return info->cainfo;
  return {};
}

bool TrustInSystemStore(const std::string& caBundlePath, std::string* error) {
  std::string local;
  if (!error) error = &local;
  if (!IsIsolated()) {
    *error = "the process is not isolated; refusing to touch the real store";
    return false;
  }
  std::string target = DefaultCurlCaFile();
  if (target.empty()) {
    *error = "libcurl has no default CA file";
    return false;
  }
  if (::access(caBundlePath.c_str(), R_OK) != 0) {
    *error = Errno("read " + caBundlePath);
    return false;
  }
  RestoreSystemStore();
  if (::mount(caBundlePath.c_str(), target.c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
    *error = Errno("bind " + caBundlePath + " over " + target);
    return false;
  }
  ++g_trustMounts;
  return true;
}

void RestoreSystemStore() {
  std::string target = DefaultCurlCaFile();
  while (g_trustMounts > 0 && !target.empty() &&
         ::umount2(target.c_str(), MNT_DETACH) == 0) {
    --g_trustMounts;
  }
}

}  // namespace skyquill::test
