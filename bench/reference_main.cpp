// SPDX-License-Identifier: Apache-2.0
// skyquill-reference: the reference side of the benchmark (named apart from
// the host within the 15 characters a profiler shows of a program). It makes
// the same requests as the benchmark host does through the library, in the
// same phases, and reports the same JSON lines:
//   upload CONFIG FILE          warm print of one byte, then times one print
//   print CONFIG FILE           times a first and a second whole print
//   concurrent CONFIG N FILE    times N prints at once, one handle each
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_child.h"
#include "reference_client.h"

namespace {

using skyquill::bench::Emit;
using skyquill::bench::ReferenceClient;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

int Fail(const std::string& what) {
  Emit({{"phase", "error"}, {"error", what}});
  return 1;
}

struct Tokens {
  std::string smartHome;
  std::string print;
};

// What StartSkyquill and the first SkyquillDataUpload sign in for.
bool FirstSignIns(ReferenceClient& client, Tokens* tokens) {
  const auto& config = client.Config();
  return client.SignIn(config.smartHomeClient, &tokens->smartHome) &&
         client.FindPrinter(tokens->smartHome) &&
         client.SignIn(config.printClient, &tokens->print);
}

int UploadMode(ReferenceClient& client, const std::string& file) {
  Tokens tokens;
  const uint8_t oneByte = 0;
  std::string warmTask;
  if (!FirstSignIns(client, &tokens) ||
      !client.Print(tokens.print, skyquill::bench::ReferenceJobId(), &oneByte,
                    1, &warmTask)) {
    return Fail(client.Failure());
  }
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  Emit({{"phase", "ready"}, {"tasks", {warmTask}}});
  skyquill::bench::WaitForGo();
  const std::string jobId = skyquill::bench::ReferenceJobId();
  std::string task;
  const auto begin = Clock::now();
  const bool ok = client.Print(tokens.print, jobId, data.data(), data.size(),
                               &task);
  const double seconds = SecondsSince(begin);
  if (!ok) return Fail(client.Failure());
  Emit({{"phase", "done"},
        {"seconds", seconds},
        {"tasks", {task}},
        {"bytes", data.size()},
        {"peakKiB", skyquill::bench::PeakResidentKiB()}});
  return 0;
}

int PrintMode(ReferenceClient& client, const std::string& file) {
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  Tokens tokens;
  std::string first, second;
  auto begin = Clock::now();
  bool ok = FirstSignIns(client, &tokens) &&
            client.Print(tokens.print, skyquill::bench::ReferenceJobId(),
                         data.data(), data.size(), &first);
  double seconds = SecondsSince(begin);
  if (!ok) return Fail(client.Failure());
  Emit({{"phase", "first"}, {"seconds", seconds}, {"tasks", {first}}});
  skyquill::bench::WaitForGo();
  // A second print signs in for the device list again; the print token is
  // still fresh.
  begin = Clock::now();
  ok = client.SignIn(client.Config().smartHomeClient, &tokens.smartHome) &&
       client.FindPrinter(tokens.smartHome) &&
       client.Print(tokens.print, skyquill::bench::ReferenceJobId(),
                    data.data(), data.size(), &second);
  seconds = SecondsSince(begin);
  if (!ok) return Fail(client.Failure());
  Emit({{"phase", "done"}, {"seconds", seconds}, {"tasks", {second}}});
  return 0;
}

// N prints at once, each thread with its own client and connection.
bool PrintsAtOnce(std::vector<std::unique_ptr<ReferenceClient>>& clients,
                  const std::string& printToken, const uint8_t* data,
                  size_t size, std::vector<std::string>* tasks,
                  std::string* failure, double* seconds) {
  const int count = static_cast<int>(clients.size());
  tasks->assign(count, "");
  std::vector<char> ok(count, 0);
  std::vector<std::thread> threads;
  const auto begin = Clock::now();
  for (int k = 0; k < count; ++k) {
    threads.emplace_back([&, k] {
      ok[k] = clients[k]->Print(printToken, skyquill::bench::ReferenceJobId(),
                                data, size, &(*tasks)[k]);
    });
  }
  for (auto& t : threads) t.join();
  *seconds = SecondsSince(begin);
  for (int k = 0; k < count; ++k) {
    if (!ok[k]) {
      *failure = clients[k]->Failure();
      return false;
    }
  }
  return true;
}

int ConcurrentMode(ReferenceClient& client, int count,
                   const std::string& file) {
  Tokens tokens;
  if (!FirstSignIns(client, &tokens)) return Fail(client.Failure());
  std::vector<uint8_t> data;
  if (!skyquill::bench::ReadPrintFile(file, &data)) {
    return Fail("cannot read the print file");
  }
  // Kept from the warm round to the timed one, with their connections.
  std::vector<std::unique_ptr<ReferenceClient>> clients;
  for (int k = 0; k < count; ++k) {
    clients.push_back(std::make_unique<ReferenceClient>(client.Config()));
  }
  std::vector<std::string> tasks;
  std::string failure;
  double seconds = 0;
  const uint8_t oneByte = 0;
  if (!PrintsAtOnce(clients, tokens.print, &oneByte, 1, &tasks, &failure,
                    &seconds)) {
    return Fail(failure);
  }
  Emit({{"phase", "ready"}, {"tasks", tasks}});
  skyquill::bench::WaitForGo();
  if (!PrintsAtOnce(clients, tokens.print, data.data(), data.size(), &tasks,
                    &failure, &seconds)) {
    return Fail(failure);
  }
  Emit({{"phase", "done"}, {"seconds", seconds}, {"tasks", tasks}});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) {
    std::fprintf(stderr,
                 "usage: skyquill-reference upload|print CONFIG FILE\n"
                 "       skyquill-reference concurrent CONFIG N FILE\n");
    return 2;
  }
  std::string configText;
  {
    std::vector<uint8_t> bytes;
    if (!skyquill::bench::ReadPrintFile(args[1], &bytes)) {
      return Fail("cannot read the configuration");
    }
    configText.assign(bytes.begin(), bytes.end());
  }
  skyquill::bench::ReferenceConfig config;
  if (!skyquill::bench::ReferenceConfigFromJson(
          nlohmann::json::parse(configText, nullptr, false), &config)) {
    return Fail("configuration unreadable");
  }
  ReferenceClient client(config);
  if (args[0] == "upload") return UploadMode(client, args[2]);
  if (args[0] == "print") return PrintMode(client, args[2]);
  if (args[0] == "concurrent" && args.size() == 4) {
    return ConcurrentMode(client, std::atoi(args[2].c_str()), args[3]);
  }
  return Fail("unknown mode");
}
