// SPDX-License-Identifier: Apache-2.0
// Child processes for host scenarios: fork/exec with captured output and a
// time limit.
#include "host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace skyquill::test {
namespace {

// Going through a map gives each name one entry, so an override replaces the inherited value
// instead of standing beside it.
std::vector<std::string> MergedEnvironment(
    const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    // Only the first '=' splits the entry, so "A=b=c" gives the name A and the value "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : overrides) {
    if (value == "\x01") {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

std::vector<nlohmann::json> HostResult::Lines() const {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // tests for.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded()) parsed = {{"unparsed", line}};
    lines.push_back(std::move(parsed));
  }
  return lines;
}

nlohmann::json HostResult::Line(const std::string& cmd) const {
  for (const auto& line : Lines()) {
    // value() throws on anything but an object, so the type is tested first.
    if (line.is_object() && line.value("cmd", "") == cmd) return line;
  }
  return nlohmann::json::object();
}

namespace {

HostResult Run(const std::string& program, const std::vector<std::string>& args,
               const std::string* input,
               const std::map<std::string, std::string>& env,
               std::chrono::milliseconds timeout, const std::string& workDir) {
  HostResult result;
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed in a threaded parent.
  std::vector<std::string> envText = MergedEnvironment(env);
  // These pointers refer into the strings of envText, which must not change until execve has used
  // them. execve finds the end of both arrays by their null pointer.
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec keeps the pipe ends out of the started program; dup2 clears the flag on
  // descriptors 0 to 2. Otherwise the child would hold the write end of its own input and never
  // see its end.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  if (::pipe2(inPipe, O_CLOEXEC) != 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      ::close(fd);
    }
    return result;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::dup2(inPipe[0], 0);
    // _exit skips the exit handlers and stdio buffers copied from the parent. The caller sees a
    // failed chdir as exit code 126 and a failed execve as 127.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::close(inPipe[1]);
    return result;
  }
  // Inputs here are small texts (a credential XML): they fit the pipe.
  if (input) {
    ::signal(SIGPIPE, SIG_IGN);
    size_t done = 0;
    // A write may take only part of the text, so the loop continues from `done`. With SIGPIPE
    // ignored, a child that has closed its input makes write fail, which ends the loop.
    while (done < input->size()) {
      ssize_t n =
          ::write(inPipe[1], input->data() + done, input->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(inPipe[1]);

  auto deadline = std::chrono::steady_clock::now() + timeout;
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  // Counts the pipes not yet at their end. Both are read in one loop because a child blocked on a
  // full error pipe would never finish its output.
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // Output read before the limit is kept, and the killed child is still reaped by waitpid below.
    if (left <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so it leads to a read too; only a read
      // of 0 bytes or an error closes the pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other pipe keeps its index and its sink.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a timeout or a death by signal, exitCode keeps its initial -1.
  if (!result.timedOut && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace

HostResult RunProgram(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env,
                      std::chrono::milliseconds timeout,
                      const std::string& workDir) {
  // With no input the pipe is closed at once, so the child reads end of file and does not wait on
  // the test's own standard input.
  return Run(program, args, nullptr, env, timeout, workDir);
}

HostResult RunProgramWithInput(const std::string& program,
                               const std::vector<std::string>& args,
                               const std::string& input,
                               const std::map<std::string, std::string>& env,
                               std::chrono::milliseconds timeout) {
  return Run(program, args, &input, env, timeout, {});
}

}  // namespace skyquill::test
