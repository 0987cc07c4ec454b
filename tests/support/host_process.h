// SPDX-License-Identifier: Apache-2.0
// Runs a program (normally the installed host) as a child process. The child
// inherits the test's namespaces, so it sees the same loopback cloud.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace skyquill::test {

struct HostResult {
  int exitCode = -1;  // -1 when it was killed or did not start
  bool timedOut = false;
  std::string out;  // standard output
  std::string err;  // standard error

  // Each non-empty stdout line parsed as JSON (a line that is not JSON
  // becomes {"unparsed": line}).
  std::vector<nlohmann::json> Lines() const;
  // The first line whose "cmd" is `cmd` ({} when none).
  nlohmann::json Line(const std::string& cmd) const;
};

// Starts `program` with `args` in `workDir` (empty: inherit) with the
// current environment plus `env` (a value "\x01" removes the variable),
// waits at most `timeout`, kills it after that.
HostResult RunProgram(
    const std::string& program, const std::vector<std::string>& args,
    const std::map<std::string, std::string>& env = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60),
    const std::string& workDir = {});

// The same with `input` written to the child's standard input.
HostResult RunProgramWithInput(
    const std::string& program, const std::vector<std::string>& args,
    const std::string& input,
    const std::map<std::string, std::string>& env = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace skyquill::test
