// SPDX-License-Identifier: Apache-2.0
// skyquill-testhost: a minimal host for end-to-end scenarios. It loads
// libskyquill.so from its own folder at run time, as a real host does, and
// runs the commands of its command line in order, one JSON line per result.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "papyra_util.h"
#include "skyquill/skyquill.h"
#include "skyquill_loader.h"

namespace {

// Runs the commands in argv from left to right against the entry points of the loaded library and
// prints a JSON result for each. main keeps the position in the argument list; a branch checks its
// operands, steps over them, makes its call and emits the outcome. Ids from successful start and
// upload commands are kept, so later commands can refer to them as $job and $task. A failing
// library call is only reported in rc, while a load failure at startup, missing operands or an
// unknown command ends the run with status 2.
void Emit(const nlohmann::json& line) {
  // The replace handler substitutes invalid UTF-8; the default one would throw, and a library may
  // hand back arbitrary bytes.
  std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line, because stdout on a pipe is block buffered and a waiting reader would
  // otherwise see nothing yet.
  std::fflush(stdout);
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? "." : text.substr(0, slash);
}

// Open sockets of this process: the kept connections among them.
int CountSockets() {
  int count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  // -1 keeps an unreadable folder apart from a count of zero.
  if (folder == nullptr) return -1;
  while (const dirent* entry = ::readdir(folder)) {
    // A socket's link reads like "socket:[12345]". Cutting a longer target at 63 bytes does no
    // harm, since only the prefix is compared. The entries "." and ".." are not links, so readlink
    // fails on them and they are skipped.
    char target[64] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, length).rfind("socket:", 0) == 0) {
      ++count;
    }
  }
  ::closedir(folder);
  return count;
}

// A missing file reads as empty text, which lets await poll for a file that does not exist yet.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A "<name>: <n> kB" line of /proc/self/status; -1 without it.
long StatusKiB(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon is part of the match, so a name that is merely the start of a longer one is not
    // taken for it.
    if (line.rfind(name + ":", 0) == 0) {
      // strtol skips the blanks after the colon and stops at the unit: "VmHWM:   5120 kB" gives
      // 5120.
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
  }
  return -1;
}

// Accepts text only if the number runs to its end and fits 32 bits: "12x" stops at the x and
// "2147483648" is one too large. Numbers beyond 64 bits are clamped by strtoll and so fail the
// range test too. Empty text needs its own check, because end then already points at the
// terminator. On failure *value is left alone.
bool ParseInt32(const std::string& text, int32_t* value) {
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<skyquill::host::LoadedSkyquill> library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error);
  if (!library) {
    Emit({{"cmd", "load"}, {"ok", false}, {"error", error}});
    return 2;
  }
  skyquill::host::SkyquillExports ex = library->Exports();

  std::string lastJob, lastTask;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Placeholders are resolved when a command reads its operand, not up front, so $job means the
  // latest successful start before that command. An index past the end gives an empty string.
  auto arg = [&](size_t i) -> std::string {
    if (i >= args.size()) return {};
    if (args[i] == "$job") return lastJob;
    if (args[i] == "$task") return lastTask;
    return args[i];
  };
  // Called with i already past the command name. With 5 arguments and i at 3, a count of 2 passes
  // (3 + 2 <= 5) and a count of 3 does not.
  auto need = [&](size_t i, size_t count, const std::string& cmd) {
    if (i + count <= args.size()) return true;
    Emit({{"cmd", cmd}, {"error", "missing arguments"}});
    return false;
  };

  // The header has no increment: each branch has to move i past its own operands, or the next
  // round would take an operand for a command.
  for (size_t i = 0; i < args.size();) {
    const std::string cmd = args[i++];
    if (cmd == "init") {
      Emit({{"cmd", cmd}, {"ok", ex.InitLumoModule()}});
    } else if (cmd == "uninit") {
      ex.UninitLumoModule();
      Emit({{"cmd", cmd}});
    } else if (cmd == "start") {
      if (!need(i, 2, cmd)) return 2;
      SkyquillPrinter printer{arg(i), arg(i + 1)};
      i += 2;
      std::string jobId;
      int32_t rc = ex.StartSkyquill(printer, jobId);
      // A failed start leaves the previous id in place, so $job still names the last job that did
      // start.
      if (rc == 0) lastJob = jobId;
      Emit({{"cmd", cmd}, {"rc", rc}, {"jobId", jobId}});
    } else if (cmd == "upload") {
      if (!need(i, 6, cmd)) return 2;
      std::string file = arg(i), prodId = arg(i + 1), devId = arg(i + 2);
      SkyquillJob job;
      job.jobId = arg(i + 3);
      if (!ParseInt32(arg(i + 4), &job.jobReq) ||
          !ParseInt32(arg(i + 5), &job.jobStatus)) {
        Emit({{"cmd", cmd}, {"error", "jobReq and jobStatus are integers"}});
        return 2;
      }
      i += 6;
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        Emit({{"cmd", cmd}, {"error", "cannot read " + file}});
        return 2;
      }
      // The extra parentheses around the first iterator keep this from being parsed as a function
      // declaration.
      std::string data((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
      std::string taskId;
      int32_t rc =
          ex.SkyquillDataUpload(reinterpret_cast<const uint8_t*>(data.data()),
                                data.size(), prodId, devId, job, taskId);
      if (rc == 0) lastTask = taskId;
      Emit({{"cmd", cmd}, {"rc", rc}, {"taskId", taskId}});
    } else if (cmd == "cancel") {
      if (!need(i, 1, cmd)) return 2;
      int32_t rc = ex.CancelSkyquill(arg(i++));
      Emit({{"cmd", cmd}, {"rc", rc}});
    } else if (cmd == "stop") {
      if (!need(i, 1, cmd)) return 2;
      int32_t rc = ex.StopSkyquill(arg(i++));
      Emit({{"cmd", cmd}, {"rc", rc}});
    } else if (cmd == "parallel-uploads") {
      // parallel-uploads N FILE PRODID DEVID STARTS: N threads each upload
      // FILE and cancel their task, all released at once, while one more
      // thread runs STARTS start/stop pairs for PRODID.
      if (!need(i, 5, cmd)) return 2;
      const int threads = std::atoi(arg(i).c_str());
      const std::string file = arg(i + 1), prodId = arg(i + 2),
                        devId = arg(i + 3);
      const int starts = std::atoi(arg(i + 4).c_str());
      i += 5;
      std::ifstream in(file, std::ios::binary);
      const std::string data((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      // Sized before the threads exist and not resized afterwards, so each thread writes its own
      // element without a lock. A cancelRc of -1 can mean that the upload failed and no cancel was
      // tried.
      std::vector<int32_t> uploadRc(threads, -1), cancelRc(threads, -1),
          startRc(starts, -1);
      std::vector<std::string> tasks(threads);
      // The threads spin on this flag, so the calls overlap instead of being staggered by the time
      // it takes to create the threads.
      std::atomic<bool> go{false};
      std::vector<std::thread> pool;
      for (int k = 0; k < threads; ++k) {
        // k is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads through the join below.
        pool.emplace_back([&, k] {
          while (!go.load()) std::this_thread::yield();
          const SkyquillJob job{lastJob, k, 0};
          uploadRc[k] = ex.SkyquillDataUpload(
              reinterpret_cast<const uint8_t*>(data.data()), data.size(),
              prodId, devId, job, tasks[k]);
          if (uploadRc[k] == 0) cancelRc[k] = ex.CancelSkyquill(tasks[k]);
        });
      }
      pool.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < starts; ++k) {
          // A local id: writing lastJob here would race with the upload threads that read it.
          std::string jobId;
          startRc[k] =
              ex.StartSkyquill(SkyquillPrinter{"parallel", prodId}, jobId);
          ex.StopSkyquill(jobId);
        }
      });
      go = true;
      // The result vectors may be read only after this join.
      for (auto& t : pool) t.join();
      Emit({{"cmd", cmd},
            {"uploadRc", uploadRc},
            {"cancelRc", cancelRc},
            {"startRc", startRc},
            {"taskIds", tasks}});
    } else if (cmd == "clock") {
      if (!need(i, 1, cmd)) return 2;
      std::string value = arg(i++);
      if (value == "clear") {
        PapyraUtil::TimeUtils::ClearNowForTesting();
      } else {
        PapyraUtil::TimeUtils::SetNowForTesting(
            std::strtoll(value.c_str(), nullptr, 10));
      }
      // Reports the time as read back from the clock, so the line shows the effect of both setting
      // and clearing.
      Emit({{"cmd", cmd}, {"now", PapyraUtil::TimeUtils::now_s()}});
    } else if (cmd == "unload") {
      // What a host does when it drops the plugin: runs its static
      // destructors while the process lives on.
      library.reset();
      ex = skyquill::host::SkyquillExports{};
      Emit({{"cmd", cmd}, {"rc", 0}});
    } else if (cmd == "load") {
      // A host loading the library again after an unload.
      if (!library) {
        library = skyquill::host::LoadedSkyquill::LoadBesideExecutable(error);
        if (library) ex = library->Exports();
      }
      Emit({{"cmd", cmd}, {"ok", library != nullptr}});
    } else if (cmd == "peak") {
      // The process's peak resident set so far.
      Emit({{"cmd", cmd}, {"kib", StatusKiB("VmHWM")}});
    } else if (cmd == "sockets") {
      Emit({{"cmd", cmd}, {"open", CountSockets()}});
    } else if (cmd == "service-signin") {
      // service-signin CLIENT SCOPE: the account service starts a sign-in of
      // its own accord (as its window would) and later calls back whatever
      // callback it holds. It is loaded already, by the binding.
      if (!need(i, 2, cmd)) return 2;
      const std::string client = arg(i), scope = arg(i + 1);
      i += 2;
      const std::string path = ExecutableFolder() + "/libVIRorudovEvu.so";
      // RTLD_NOLOAD yields a handle only if the library is already mapped. It thus reaches the
      // instance the binding uses instead of bringing in a new one; otherwise rc is -1.
      void* service = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      using SignInFn = int32_t (*)(const char*, const char*, const char*);
      const auto signIn =
          service != nullptr
              ? reinterpret_cast<SignInFn>(::dlsym(service, "SignIn"))
              : nullptr;
      const int32_t rc =
          signIn != nullptr ? signIn(client.c_str(), scope.c_str(), "") : -1;
      Emit({{"cmd", cmd}, {"rc", rc}});
    } else if (cmd == "touch") {
      if (!need(i, 1, cmd)) return 2;
      // Replaces existing content with a single newline. The temporary stream closes at the end of
      // the statement, so the file is complete before the result line appears.
      std::ofstream(arg(i++)).put('\n');
      Emit({{"cmd", cmd}});
    } else if (cmd == "await") {
      // await FILE TEXT: until FILE holds TEXT (at most 60 s).
      if (!need(i, 2, cmd)) return 2;
      const std::string file = arg(i), text = arg(i + 1);
      i += 2;
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool found = false;
      // found receives the result of the comparison, not the position. The file is read before the
      // clock is checked, so text that is already there is found at once.
      while (!(found = ReadText(file).find(text) != std::string::npos) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      Emit({{"cmd", cmd}, {"found", found}});
    } else if (cmd == "loaded") {
      // loaded FILE: whether the library FILE beside this executable is
      // still mapped into the process (dlopen without loading it).
      if (!need(i, 1, cmd)) return 2;
      const std::string name = arg(i++);
      const std::string path = ExecutableFolder() + "/" + name;
      void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      // A successful probe adds a reference; without this close the probe itself would keep the
      // library mapped.
      if (handle != nullptr) ::dlclose(handle);
      Emit({{"cmd", cmd}, {"file", name}, {"loaded", handle != nullptr}});
    } else if (cmd == "sleep") {
      if (!need(i, 1, cmd)) return 2;
      long ms = std::strtol(arg(i++).c_str(), nullptr, 10);
      ::usleep(static_cast<useconds_t>(ms) * 1000);
      Emit({{"cmd", cmd}});
    } else {
      // How many operands an unknown command has cannot be told, so there is no next command to go
      // on with.
      Emit({{"cmd", cmd}, {"error", "unknown command"}});
      return 2;
    }
  }
  return 0;
}
