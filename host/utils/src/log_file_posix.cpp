// SPDX-License-Identifier: Apache-2.0
// Log file appends on POSIX: O_APPEND, mode 0600, the kernel's thread id.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "host_settings.h"
#include "log_file.h"
#include "platform/exe_path.h"

namespace ovutils {
namespace {

int OpenForAppend(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

unsigned long CurrentThreadNumber() {
  return static_cast<unsigned long>(syscall(SYS_gettid));
}

void AppendToLogFile(const std::string& path, const std::string& line) {
  // Opened per record so a log removed or rotated meanwhile is recreated;
  // O_APPEND keeps records from several processes whole.
  int fd = OpenForAppend(path);
  if (fd < 0) {
    std::string folder = path;
    if (skyquill::platform::RemoveFileSpec(folder)) MakeFolders(folder);
    fd = OpenForAppend(path);
  }
  if (fd < 0) return;
  WriteAll(fd, line);
  close(fd);
}

}  // namespace ovutils
