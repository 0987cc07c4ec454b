// SPDX-License-Identifier: Apache-2.0
// Child processes of the benchmark, pinned before they exec.
#include "pinned_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Runs a program with its standard input and output on two pipes and its CPU affinity set between
// fork and exec. Start keeps the write end in in_ and the read end in out_. Go writes to the
// first; Fill alone reads the second and appends to pending_, from which ReadLine cuts single
// lines and ReadAll takes what is left. Once the child is reaped, Wait sets pid_ back to -1, so
// the destructor does not signal a process id that is no longer its own. The free functions
// convert CPU lists and pin the calling thread.
extern char** environ;

namespace skyquill::bench {
namespace {

cpu_set_t CpuSet(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // A passed deadline must give 0, which makes poll return at once; a negative timeout would make
  // it wait without limit.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PinnedChild::~PinnedChild() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  // The test also keeps 0 and -1 away from kill, where they address a process group or every
  // process that may be signalled.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool PinnedChild::Start(const std::string& program,
                        const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env,
                        const std::vector<int>& cpus, std::string* error) {
  // Everything the child needs is made before fork: the cloud's threads run
  // in this process, so only async-signal-safe calls may follow it.
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Compared by the name before the first '=', so a variable in env replaces the inherited one
    // instead of appearing twice.
    if (env.count(entry.substr(0, entry.find('='))) == 0) {
      envText.push_back(entry);
    }
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of envText, so it must not change from here until exec;
  // the same holds for argText and argv.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const cpu_set_t set = CpuSet(cpus);

  int toChild[2], fromChild[2];
  // Close-on-exec keeps the original pipe ends out of the new program, while the copies dup2 makes
  // stay open. If the child inherited the write end of its own input, it would never see that
  // input end.
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Affinity survives exec, so the program runs on these CPUs from its first instruction. Status
    // 125 reports failed pinning and 127 a failed exec; the parent learns of either only through
    // Wait, since Start returns true once fork has succeeded.
    if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(125);
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return false;
  }
  pid_ = pid;
  in_ = toChild[1];
  out_ = fromChild[0];
  return true;
}

// True means "look again", even when no bytes came; false means the deadline, a poll error or the
// end of the output. Only a finished or failed read sets ended_.
bool PinnedChild::Fill(std::chrono::steady_clock::time_point deadline) {
  if (ended_) return false;
  pollfd p{out_, POLLIN, 0};
  const int ready = ::poll(&p, 1, RemainingMs(deadline));
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

nlohmann::json PinnedChild::ReadLine(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t end = pending_.find('\n');
  while (end == std::string::npos) {
    // An unfinished last line stays in pending_, where ReadAll can still fetch it.
    if (!Fill(deadline)) return nlohmann::json::value_t::discarded;
    end = pending_.find('\n');
  }
  const std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  // With exceptions off, a line that is not JSON also gives a discarded value.
  return nlohmann::json::parse(line, nullptr, false);
}

std::string PinnedChild::ReadAll(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Fill(deadline)) {
  }
  std::string all;
  all.swap(pending_);
  return all;
}

bool PinnedChild::Go() {
  static const char kGo[] = "go\n";
  // The size less one leaves out the terminating null, so three bytes are written.
  return ::write(in_, kGo, sizeof kGo - 1) == sizeof kGo - 1;
}

int PinnedChild::Wait(std::chrono::seconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    // The child's output is drained meanwhile, so it never blocks on a
    // full pipe; what it prints after its last awaited line is not needed.
    if (ended_ || !Fill(std::min(deadline, std::chrono::steady_clock::now() +
                                               std::chrono::milliseconds(50)))) {
      ::usleep(2000);
    }
  }
  pid_ = -1;
  // A child ended by a signal has no exit status and gives -1, as a timeout does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int> ParseNumberList(const std::string& text) {
  std::vector<int> cpus;
  size_t at = 0;
  while (at < text.size()) {
    size_t stop = text.find(',', at);
    if (stop == std::string::npos) stop = text.size();
    const std::string item = text.substr(at, stop - at);
    char* end = nullptr;
    const long first = std::strtol(item.c_str(), &end, 10);
    long last = first;
    // An empty item such as the middle of "2,,3" voids the whole list, but a trailing comma
    // passes: "2," gives just 2.
    if (end == item.c_str()) return {};
    if (*end == '-') {
      const char* from = end + 1;
      last = std::strtol(from, &end, 10);
      if (end == from) return {};
    }
    // The upper bound keeps each number within what CPU_SET can hold in a cpu_set_t.
    if (*end != '\0' || first < 0 || last < first || last >= CPU_SETSIZE) {
      return {};
    }
    for (long cpu = first; cpu <= last; ++cpu) {
      cpus.push_back(static_cast<int>(cpu));
    }
    at = stop + 1;
  }
  return cpus;
}

std::string CpuListText(const std::vector<int>& cpus) {
  std::string text;
  for (int cpu : cpus) text += (text.empty() ? "" : ",") + std::to_string(cpu);
  return text;
}

bool PinThisThread(const std::vector<int>& cpus, std::string* error) {
  const cpu_set_t set = CpuSet(cpus);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    *error = std::string("sched_setaffinity: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace skyquill::bench
