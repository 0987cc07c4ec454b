// skyquill-upload-bench: throughput and peak memory of SkyquillDataUpload
// for print files of 1, 64 and 256 MiB through the local cloud, beside the
// curl command-line tool posting the same body to the same endpoint. It runs
// in network and mount namespaces of its own and prints a table; it is a
// benchmark, not a test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_paths.h"
#include "installation.h"
#include "isolation.h"
#include "print/print_request_body.h"
#include "temp_dir.h"
#include "test_cloud.h"

extern char** environ;

namespace {

using skyquill::test::TempDir;

constexpr int kRuns = 3;

struct Child {
  int exitCode = -1;
  std::string out;
};

// Runs a program with its output in a file.
Child Run(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& extraEnv,
          const std::string& outFile) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (extraEnv.count(name) == 0) envText.push_back(entry);
  }
  for (const auto& [name, value] : extraEnv)
    envText.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText = {program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Child child;
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                  argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return child;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    child.exitCode = WEXITSTATUS(status);
  }
  child.out = skyquill::test::ReadFileBytes(outFile);
  return child;
}

std::string PseudoRandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(&bytes[i], &state, std::min<size_t>(8, size - i));
  }
  return bytes;
}

struct Figures {
  double hostSeconds = 1e9;
  long hostPeakKiB = 0;
  double curlWallSeconds = 1e9;      // whole run: loading the body + transfer
  double curlTransferSeconds = 1e9;  // curl's own time_total
};

bool CreateFolder(const std::string& headerFile, const std::string& origin,
                  const TempDir& dir, std::string& folderId) {
  const Child c = Run("/usr/bin/curl",
                      {"-sS", "-H", "@" + headerFile, "-H",
                       "Content-Type: application/json", "--data-binary",
                       R"({"favorite":"true","fileName":"myPrintShareDir",)"
                       R"("description":"folder",)"
                       R"("mimeType":"application/vnd.orvanta-apps.folder"})",
                       origin + "/print/v1/files"},
                      {}, dir / "folder.out");
  const auto answer = nlohmann::json::parse(c.out, nullptr, false);
  if (c.exitCode != 0 || !answer.is_object() || !answer.contains("filesList") ||
      answer["filesList"].empty()) {
    return false;
  }
  folderId = answer["filesList"][0].value("id", "");
  return !folderId.empty();
}

}  // namespace

int main() {
  std::string error;
  if (!skyquill::test::IsolateProcess(&error)) {
    std::fprintf(stderr, "cannot isolate the benchmark: %s\n", error.c_str());
    return 1;
  }
  skyquill::test::TestCloud cloud;
  // A print cloud prints after it has answered; an inline print would put
  // the printer's work into the upload's figure.
  cloud.State().printDelayMs = 1;
  if (auto started = cloud.Start(); !started) {
    std::fprintf(stderr, "%s\n", started.message());
    return 1;
  }
  skyquill::test::InstallationOptions options =
      skyquill::test::DefaultInstallationOptions(cloud);
  options.hostProgram = skyquill::test::BinDir() + "/skyquill-bench-host";
  skyquill::test::Installation installation(options);
  if (auto built = installation.Build(); !built) {
    std::fprintf(stderr, "%s\n", built.message());
    return 1;
  }
  const skyquill::test::TestDevice device = cloud.Device(0);
  const std::string origin = cloud->Origin(skyquill::cloud::Service::kPrint);

  TempDir dir("skyquill-bench");
  // The token goes to curl through a header file, never a command line.
  const std::string headerFile = dir / "headers.txt";
  skyquill::test::WriteFileBytes(
      headerFile, "Authorization: Bearer " + cloud.PrintToken() + "\n");
  const std::string uploadHeaders = dir / "upload_headers.txt";
  skyquill::test::WriteFileBytes(
      uploadHeaders, skyquill::test::ReadFileBytes(headerFile) +
                         "Content-Type: multipart/related;boundary=" +
                         SkyquillSdk::kUploadBoundary +
                         "\nAccept: application/json\n");
  std::string folderId;
  if (!CreateFolder(headerFile, origin, dir, folderId)) {
    std::fprintf(stderr, "curl could not create a print folder\n");
    return 1;
  }

  std::printf(
      "SkyquillDataUpload (folder, upload, execute) against the curl tool\n"
      "posting the same upload body to the same endpoint; best of %d runs.\n"
      "curl MiB/s counts curl's whole run (loading the body and the\n"
      "transfer), as the host's figure counts building the body; 'vs xfer'\n"
      "compares with curl's transfer time alone.\n"
      "%8s %10s %10s %7s %9s %12s %10s\n",
      kRuns, "size", "host MiB/s", "curl MiB/s", "ratio", "vs xfer",
      "host peak MiB", "limit MiB");
  bool allMet = true;
  for (const size_t mib : {1, 64, 256}) {
    const size_t size = mib << 20;
    const std::string file = dir / "print.prn";
    const std::string bodyFile = dir / "body.bin";
    {
      const std::string bytes = PseudoRandomBytes(size);
      skyquill::test::WriteFileBytes(file, bytes);
      skyquill::test::WriteFileBytes(
          bodyFile,
          SkyquillSdk::BuildUploadBody(
              reinterpret_cast<const uint8_t*>(bytes.data()), size, folderId));
    }
    Figures best;
    for (int run = 0; run < kRuns; ++run) {
      const Child host =
          Run(installation.ExePath(), {file, device.prodId, device.sn},
              installation.HostEnv(), dir / "host.out");
      const auto line = nlohmann::json::parse(host.out, nullptr, false);
      if (host.exitCode != 0 || !line.is_object() ||
          !line.contains("seconds")) {
        std::fprintf(stderr, "host run failed (exit %d): %s\n", host.exitCode,
                     host.out.c_str());
        return 1;
      }
      best.hostSeconds =
          std::min(best.hostSeconds, line["seconds"].get<double>());
      // The host reports its own VmHWM: a spawned child's rusage would also
      // count the benchmark's memory from before the exec.
      best.hostPeakKiB = std::max(best.hostPeakKiB, line.value("peakKiB", 0L));

      const auto curlBegin = std::chrono::steady_clock::now();
      const Child curl =
          Run("/usr/bin/curl",
              {"-sS", "-o", "/dev/null", "-w", "%{http_code} %{time_total}",
               "-H", "@" + uploadHeaders, "--data-binary", "@" + bodyFile,
               origin + "/print/v1/upload/files?uploadType=multipart"},
              {}, dir / "curl.out");
      const std::chrono::duration<double> curlWall =
          std::chrono::steady_clock::now() - curlBegin;
      int httpCode = 0;
      double seconds = 0;
      if (curl.exitCode != 0 ||
          std::sscanf(curl.out.c_str(), "%d %lf", &httpCode, &seconds) != 2 ||
          httpCode != 200) {
        std::fprintf(stderr, "curl run failed: %s\n", curl.out.c_str());
        return 1;
      }
      best.curlTransferSeconds = std::min(best.curlTransferSeconds, seconds);
      best.curlWallSeconds = std::min(best.curlWallSeconds, curlWall.count());
    }
    const double hostRate = mib / best.hostSeconds;
    const double curlRate = mib / best.curlWallSeconds;
    const double ratio = hostRate / curlRate;
    const double transferRatio = best.curlTransferSeconds / best.hostSeconds;
    const double peakMiB = best.hostPeakKiB / 1024.0;
    const double limitMiB = 2.1 * mib + 32;
    const bool met = ratio >= 0.9 && peakMiB <= limitMiB;
    allMet = allMet && met;
    std::printf("%4zu MiB %10.1f %10.1f %7.2f %9.2f %12.1f %10.1f  %s\n", mib,
                hostRate, curlRate, ratio, transferRatio, peakMiB, limitMiB,
                met ? "met" : "MISSED");
  }
  std::printf("targets: ratio >= 0.90, host peak <= 2.1 x size + 32 MiB: %s\n",
              allMet ? "all met" : "not all met");
  return 0;
}
