// SPDX-License-Identifier: Apache-2.0
// A client program of the benchmark run as a child process pinned to the
// client CPUs, with its standard input and output piped to the driver so
// the driver can read its JSON lines and tell it when to go.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace skyquill::bench {

class PinnedChild {
 public:
  PinnedChild() = default;
  ~PinnedChild();  // kills a child still running
  PinnedChild(const PinnedChild&) = delete;
  PinnedChild& operator=(const PinnedChild&) = delete;

  // `env` adds to this process's environment; standard error is inherited.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env,
             const std::vector<int>& cpus, std::string* error);
  // The next line of its output parsed as JSON; discarded when the output
  // ends or nothing comes within `timeout`.
  nlohmann::json ReadLine(std::chrono::seconds timeout);
  // All of its remaining output.
  std::string ReadAll(std::chrono::seconds timeout);
  bool Go();
  // Its exit status; it is killed when it has not ended within `timeout`.
  int Wait(std::chrono::seconds timeout);

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  bool ended_ = false;
};

// Numbers and ranges below 1024 ("2,3", "4-7", "1,64,256"); empty when
// malformed.
std::vector<int> ParseNumberList(const std::string& text);
std::string CpuListText(const std::vector<int>& cpus);
// Pins the calling thread, and so every thread it starts later.
bool PinThisThread(const std::vector<int>& cpus, std::string* error);

}  // namespace skyquill::bench
