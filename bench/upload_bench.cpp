// SPDX-License-Identifier: Apache-2.0
// skyquill-upload-bench: how fast the library prints through the local
// cloud, beside a minimal libcurl program making the same requests and the
// curl tool sending the same upload, and how much memory the host process
// needs for it. One run, the sides interleaved, the cloud idle between
// them, client and cloud on their own CPUs, libcurl's default trust store
// holding the system bundle plus the test CA. It prints one table; it is a
// benchmark, not a test.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "build_paths.h"
#include "expected_wire.h"
#include "installation.h"
#include "isolation.h"
#include "pinned_child.h"
#include "reference_client.h"
#include "temp_dir.h"
#include "test_cloud.h"

namespace {

namespace bench = skyquill::bench;
namespace test = skyquill::test;
using skyquill::cloud::PrintTask;
using skyquill::cloud::Service;
using namespace std::chrono_literals;

// Repeats the defaults held in Options and the minimums enforced by ParseOptions, so a change to
// either has to be made here as well.
constexpr char kUsage[] =
    "usage: skyquill-upload-bench [--runs N] [--sizes MIB,MIB,...]\n"
    "                             [--client-cpus LIST] [--cloud-cpus LIST]\n"
    "                             [--cycles N] [--rows LIST]\n"
    "  --runs N          samples per side and row, at least 5 (default 5)\n"
    "  --sizes LIST      upload sizes in MiB (default 1,64,256)\n"
    "  --client-cpus L   CPUs of the host, the reference and curl (2,3)\n"
    "  --cloud-cpus L    CPUs of the local cloud (4-7)\n"
    "  --cycles N        print cycles of the memory row, at least 10 (1000)\n"
    "  --rows LIST       some of upload,print,concurrent,cycles (all)\n";

// Settings of one run. The initial values are the defaults, and an option on the command line
// replaces a whole list instead of adding to it.
struct Options {
  int runs = 5;
  std::vector<size_t> sizesMiB = {1, 64, 256};
  std::vector<int> clientCpus = {2, 3};
  std::vector<int> cloudCpus = {4, 5, 6, 7};
  int cycles = 1000;
  std::set<std::string> rows = {"upload", "print", "concurrent", "cycles"};
};

// Reads the arguments as name and value pairs. A false return makes main print the usage text and
// exit with 2, and by then options may be partly overwritten, so it must not be used after a
// failure.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Each option takes a value, so a name in last place, a lone --help included, is refused here
    // before it is even looked at.
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--runs") {
      options->runs = std::atoi(value.c_str());
      // atoi gives 0 for text that is no number, so this minimum also refuses words, not just
      // small counts. The same holds for the minimum of --cycles.
      if (options->runs < 5) return false;
    } else if (name == "--sizes") {
      options->sizesMiB.clear();
      for (int mib : bench::ParseNumberList(value)) {
        // Zero and negative sizes are dropped silently; the option fails only if nothing is left.
        // With "0,64" the run goes on with 64 MiB alone.
        if (mib > 0) options->sizesMiB.push_back(static_cast<size_t>(mib));
      }
      if (options->sizesMiB.empty()) return false;
    } else if (name == "--client-cpus") {
      options->clientCpus = bench::ParseNumberList(value);
      if (options->clientCpus.empty()) return false;
    } else if (name == "--cloud-cpus") {
      options->cloudCpus = bench::ParseNumberList(value);
      if (options->cloudCpus.empty()) return false;
    } else if (name == "--rows") {
      // The names allowed are those of the set held so far, which starts out with all four rows.
      // It has to be copied before the set is cleared, or no name would be known.
      std::set<std::string> known = options->rows;
      options->rows.clear();
      size_t at = 0;
      // The comparison is <= so that an empty last field is still looked at and refused. For
      // "upload,print" (12 characters) the fields start at 0 and 7, and the next start, 13, ends
      // the loop. For "upload," the second field starts at 7, is empty, and is no known row.
      while (at <= value.size()) {
        size_t stop = value.find(',', at);
        if (stop == std::string::npos) stop = value.size();
        const std::string row = value.substr(at, stop - at);
        if (known.count(row) == 0) return false;
        options->rows.insert(row);
        at = stop + 1;
      }
    } else if (name == "--cycles") {
      options->cycles = std::atoi(value.c_str());
      if (options->cycles < 10) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The samples of one side in one row, in the order they were taken. That order matters: Ratios
// matches two sets by position, so nothing here may sort values in place.
struct Stats {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() const {
    // Sorts a copy, which leaves the sampling order intact. For 3, 1, 2 the median is 2; for 4, 1,
    // 3, 2 it is (2 + 3) / 2 = 2.5.
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  // Min and Max dereference the iterator they find, so they need at least one sample. Text returns
  // before calling them on an empty set; other callers have to make sure of it themselves.
  double Min() const { return *std::min_element(values.begin(), values.end()); }
  double Max() const { return *std::max_element(values.begin(), values.end()); }
  // Median first, then the range: samples 10, 12 and 11 with one decimal read "11.0 [10.0 ..
  // 12.0]".
  std::string Text(int decimals = 2) const {
    if (values.empty()) return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f [%.*f .. %.*f]", decimals, Median(),
                  decimals, Min(), decimals, Max());
    return text;
  }
};

// Pair by pair, so that a drift of the machine's speed cancels out.
Stats Ratios(const Stats& a, const Stats& b) {
  Stats r;
  // The median of these quotients is not the quotient of the medians. With a = 10, 20, 30 and b =
  // 10, 10, 30 the pairs give 1, 2, 1 and a median of 1, while the medians alone would give 20 /
  // 10 = 2. Samples beyond the shorter set have no partner and are ignored.
  for (size_t i = 0; i < std::min(a.values.size(), b.values.size()); ++i) {
    r.Add(a.values[i] / b.values[i]);
  }
  return r;
}

// Multiplies sample by sample, so the median and both ends of the range scale together and the
// result can still go through Text.
Stats Scaled(const Stats& s, double factor) {
  Stats r;
  for (double v : s.values) r.Add(v * factor);
  return r;
}

// A xorshift generator with a fixed start, so a given size yields the same bytes in every call and
// every run. The start must not be zero, because shifts and exclusive ors would keep a zero state
// at zero for good.
std::string PseudoRandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The last step copies only what is left: for a size of 10 the steps copy 8 and then 2 bytes.
    // Without the minimum it would write past the end of the string.
    std::memcpy(&bytes[i], &state, std::min<size_t>(8, size - i));
  }
  return bytes;
}

// A file only this process reads: it holds a password, secrets or a token.
bool WritePrivateFile(const std::string& path, const std::string& bytes) {
  // Mode 0600 applies when open creates the file; a file that already exists keeps its permissions
  // and is only truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        0600);
  if (fd < 0) return false;
  // One write call has to take everything; a short count is reported as failure and not continued.
  // The descriptor is closed in either case, and an error from close fails the call too.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) ==
                  static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// The header lines of recorded requests, with the values that carry a
// secret (or differ between two sign-ins by nature) left out.
std::vector<std::string> Heads(
    const std::vector<skyquill::cloud::RecordedRequest>& requests) {
  std::vector<std::string> heads;
  for (const auto& r : requests) {
    // The authorization request is the account service's, not a client's.
    if (r.Path() == "/oauth2/v3/authorize") continue;
    // Each request becomes one string: service, method, path and version, then its header lines in
    // recorded order. A header that is missing, moved or spelled in another case therefore shows
    // up as a difference.
    std::string head = std::string(skyquill::cloud::ServiceName(r.service)) +
                       " " + r.method + " " + r.Path() + " " + r.version;
    for (const std::string& line : r.headerLines) {
      std::string name = line.substr(0, line.find(':'));
      // The lower-case copy serves only to recognise the name. The text put into the head keeps
      // the spelling that was sent, so a difference in case between the two sides is not hidden.
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      head += " | ";
      // A code's length varies with how many of its characters need
      // encoding, and so does the token request's length.
      const bool leftOut =
          lower == "authorization" || lower == "cookie" ||
          (lower == "content-length" && r.Path() == "/oauth2/v3/token");
      // The name stays even when the value goes, so a header sent by one side alone still counts.
      // The content length of any request but the token one is compared in full, which is why the
      // reference's job identifiers need the library's length.
      head += leftOut ? name + ": (value left out)" : line;
    }
    heads.push_back(head);
  }
  return heads;
}

// Where a long run is, on standard error; the table alone goes to output.
void Progress(const std::string& row, int run, int runs) {
  // run counts from zero, the text from one: run 0 of 5 reads "sample 1 of 5".
  std::fprintf(stderr, "%s: sample %d of %d\n", row.c_str(), run + 1, runs);
}

// One line of the table, with all its cells already formatted. Figures without a target leave
// target and verdict empty, and PrintTable pads them as blank cells.
struct Row {
  std::string label;
  std::string library;
  std::string other;
  std::string ratio;
  std::string target;
  std::string verdict;
};

// Takes the samples and turns them into rows and notes. Each of the four row methods can run alone
// and in any order; it returns false at the first failure with the reason in failure_, and rows
// added before that stay available. The options, cloud, installation and driver are held by
// reference and must outlive the object.
class Benchmark {
 public:
  Benchmark(const Options& options, test::TestCloud& cloud,
            const test::Installation& installation,
            const std::string& configFile, bench::ReferenceClient& driver,
            const std::string& dir)
      : options_(options),
        cloud_(cloud),
        installation_(installation),
        configFile_(configFile),
        driver_(driver),
        dir_(dir),
        device_(cloud.Device(0)) {}

  const std::string& Failure() const { return failure_; }
  const std::vector<Row>& Rows() const { return rows_; }
  const std::vector<std::string>& Notes() const { return notes_; }

  bool UploadRows();
  bool PrintRows();
  bool ConcurrentRows();
  bool CycleRows();

 private:
  using Lines = std::map<std::string, nlohmann::json>;

  bool WaitIdle(const nlohmann::json& tasks);
  // Runs one child from start to exit and files its JSON lines by phase. Host and Reference differ
  // only in the program, arguments and environment they hand to it.
  bool RunPhased(const std::string& what, const std::string& program,
                 const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, Lines* lines);
  bool Host(const std::vector<std::string>& args, Lines* lines) {
    return RunPhased("host", installation_.ExePath(), args,
                     installation_.HostEnv(), lines);
  }
  bool Reference(std::vector<std::string> args, Lines* lines) {
    // The configuration path goes right behind the mode, where the reference program expects it:
    // {"concurrent", "8", file} becomes concurrent CONFIG 8 FILE. args must hold at least the
    // mode, or the insert position would lie past the end.
    args.insert(args.begin() + 1, configFile_);
    return RunPhased("reference", test::BinDir() + "/skyquill-reference",
                     args, {}, lines);
  }
  bool Curl(const std::string& headerFile, const std::string& bodyFile,
            double* seconds);
  std::string WriteFile(const std::string& name, size_t size);
  void CompareHeads(const std::vector<std::string>& library,
                    const std::vector<std::string>& reference);

  const Options& options_;
  test::TestCloud& cloud_;
  const test::Installation& installation_;
  const std::string configFile_;
  bench::ReferenceClient& driver_;
  const std::string dir_;
  const test::TestDevice device_;
  std::string failure_;
  std::vector<Row> rows_;
  std::vector<std::string> notes_;
  // Filled per upload size while UploadRows samples, and read once all sizes are through, so that
  // the memory rows follow the timing rows in the table.
  std::map<size_t, Stats> hostPeakOverMiB_, referencePeakOverMiB_;
};

// The cloud is idle once every task named has been printed; the printed
// copies are removed so that the run's files never fill the memory.
bool Benchmark::WaitIdle(const nlohmann::json& tasks) {
  // Lines without a task list arrive here as null and leave nothing to wait for.
  if (!tasks.is_array()) return true;
  for (const auto& id : tasks) {
    PrintTask task;
    // The 120 seconds apply to each task in turn, not to the list as a whole. A task that ends in
    // any state other than printed fails the run, since its sample would not stand for a complete
    // print.
    if (!id.is_string() ||
        !cloud_->WaitForTask(id.get<std::string>(), 120s, &task) ||
        task.status != PrintTask::Status::kPrinted) {
      failure_ = "a print task did not print";
      return false;
    }
    ::unlink(task.prnPath.c_str());
  }
  return true;
}

bool Benchmark::RunPhased(const std::string& what, const std::string& program,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          Lines* lines) {
  // Cleared on entry, so callers can reuse one map for both sides but have to take out a child's
  // figures before they start the next one.
  lines->clear();
  // Start pins the child to the client CPUs. This process was pinned to the cloud's CPUs in main,
  // so the two keep apart only if the lists given do not overlap.
  bench::PinnedChild child;
  std::string error;
  if (!child.Start(program, args, env, options_.clientCpus, &error)) {
    failure_ = what + ": " + error;
    return false;
  }
  for (;;) {
    // Anything but a JSON object counts as the child having ended early. The loop is left with
    // success only through a "done" line.
    const nlohmann::json line = child.ReadLine(900s);
    if (!line.is_object()) {
      failure_ = what + " " + args[0] + " ended without its figures";
      return false;
    }
    // The order from here on matters: the line is stored, its tasks are waited for, and only then
    // is the child told to go on. Sending Go first would let the timed part start while the cloud
    // still prints the warm-up's tasks.
    const std::string phase = line.value("phase", "");
    if (phase == "error") {
      failure_ = what + " " + args[0] + ": " + line.value("error", "") +
                 " (result " + std::to_string(line.value("rc", 0)) + ")";
      return false;
    }
    (*lines)[phase == "cycle" ? "cycle" + std::to_string(line.value("cycle", 0))
                              : phase] = line;
    if (!WaitIdle(line.value("tasks", nlohmann::json()))) return false;
    if (phase == "done") break;
    // The child stops after "ready" and "first" until it is told to continue. Cycle lines get no
    // Go, as the child does not wait after them.
    if ((phase == "ready" || phase == "first") && !child.Go()) {
      failure_ = what + " " + args[0] + " stopped listening";
      return false;
    }
  }
  // The figures alone are not enough: the child must also exit with 0 within the time allowed, so
  // a crash while it shuts down fails the sample.
  const int exit = child.Wait(60s);
  if (exit != 0) {
    failure_ = what + " " + args[0] + " exited with " + std::to_string(exit);
    return false;
  }
  return true;
}

bool Benchmark::Curl(const std::string& headerFile, const std::string& bodyFile,
                     double* seconds) {
  const std::string answerFile = dir_ + "/curl-answer.json";
  bench::PinnedChild child;
  std::string error;
  const std::string url = cloud_->Origin(Service::kPrint) +
                          "/print/v1/upload/files?uploadType=multipart";
  // --data-binary sends the file unchanged, where plain --data would strip line breaks and alter
  // the multipart body. The answer goes to a file, which leaves standard output to the -w text
  // alone, for example "200 0.153".
  if (!child.Start("/usr/bin/curl",
                   {"-sS", "--http1.1", "-o", answerFile, "-w",
                    "%{http_code} %{time_total}", "-H", "@" + headerFile,
                    "--data-binary", "@" + bodyFile, url},
                   {}, options_.clientCpus, &error)) {
    failure_ = "curl: " + error;
    return false;
  }
  const std::string out = child.ReadAll(900s);
  const int exit = child.Wait(60s);
  int status = 0;
  // curl exits with 0 for an HTTP error answer too, so the status needs its own check. It stays 0
  // in the message if the output could not be parsed.
  if (exit != 0 || std::sscanf(out.c_str(), "%d %lf", &status, seconds) != 2 ||
      status != 200) {
    failure_ = "curl upload failed: exit " + std::to_string(exit) +
               ", status " + std::to_string(status);
    return false;
  }
  // Printed, so the cloud lets go of the file as it does for the others.
  const auto answer =
      nlohmann::json::parse(test::ReadFileBytes(answerFile), nullptr, false);
  std::string taskId;
  // The driver, a reference client inside this process, turns curl's upload into a print job. This
  // happens after curl has reported its time and so adds nothing to the sample. An answer that is
  // no valid JSON fails the first test instead of throwing.
  if (!answer.is_object() || !answer.contains("id") ||
      !answer["id"].is_string() ||
      !driver_.Execute(cloud_.PrintToken(), answer["id"].get<std::string>(),
                       bench::ReferenceJobId(), &taskId)) {
    failure_ = "execute after curl failed: " + driver_.Failure();
    return false;
  }
  return WaitIdle(nlohmann::json::array({taskId}));
}

// Returns the path, or an empty string if the file could not be written.
std::string Benchmark::WriteFile(const std::string& name, size_t size) {
  const std::string path = dir_ + "/" + name;
  return test::WriteFileBytes(path, PseudoRandomBytes(size)) ? path : "";
}

// The order of the requests counts as well as their text. One missing request therefore shifts all
// later ones, and each shifted pair is listed unless its texts happen to match.
void Benchmark::CompareHeads(const std::vector<std::string>& library,
                             const std::vector<std::string>& reference) {
  if (library == reference) {
    notes_.push_back("Request heads of the library and the reference: "
                     "identical over " +
                     std::to_string(library.size()) +
                     " requests (authorization and cookie values and the token "
                     "request's length aside).");
    return;
  }
  notes_.push_back("Request heads of the library and the reference DIFFER:");
  // Runs to the longer list, so surplus requests of either side appear against "(none)".
  for (size_t i = 0; i < std::max(library.size(), reference.size()); ++i) {
    const std::string a = i < library.size() ? library[i] : "(none)";
    const std::string b = i < reference.size() ? reference[i] : "(none)";
    if (a == b) continue;
    notes_.push_back("  library:   " + a);
    notes_.push_back("  reference: " + b);
  }
}

bool Benchmark::UploadRows() {
  // Fetched once and put into curl's header file, so all curl samples of this row group use the
  // same token.
  const std::string token = cloud_.PrintToken();
  const std::string curlHeaders = dir_ + "/curl-headers.txt";
  // Through a file, so the token is on no command line. The empty
  // User-Agent drops the one header the library does not send, the empty
  // Expect the 100-continue round trip the library does not make.
  if (!WritePrivateFile(curlHeaders,
                        "Authorization: Bearer " + token +
                            "\nContent-Type: multipart/related;boundary="
                            "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO\n"
                            "Accept: application/json\nUser-Agent:\n"
                            "Expect:\n")) {
    failure_ = "cannot write curl's header file";
    return false;
  }
  // The heads are compared for the first sample of the first size only; both sides are recorded
  // over their whole run, sign-ins and the warm one-byte print included.
  bool headsCompared = false;
  for (const size_t mib : options_.sizesMiB) {
    // Shifting by 20 turns MiB into bytes: 64 becomes 67108864.
    const size_t size = mib << 20;
    const std::string file = WriteFile("print.prn", size);
    std::string folderId;
    // curl sends a ready-made body that names its folder, so the folder is created up front,
    // untimed, and shared by all curl samples of this size.
    if (file.empty() || !driver_.CreateFolder(token, &folderId)) {
      failure_ = "cannot prepare the " + std::to_string(mib) + " MiB upload";
      return false;
    }
    const std::string bodyFile = dir_ + "/body.bin";
    test::WriteFileBytes(bodyFile,
                         test::ExpectedUploadBody(
                             folderId, test::ReadFileBytes(file)));
    Stats host, reference, curl;
    for (int run = 0; run < options_.runs; ++run) {
      Progress("upload " + std::to_string(mib) + " MiB", run, options_.runs);
      Lines lines;
      // Start each recording empty, or the heads would include requests left by the driver or by
      // the previous side.
      cloud_->ClearRequests();
      if (!Host({"upload", file, device_.prodId, device_.sn}, &lines)) {
        return false;
      }
      // Has to be taken before the next ClearRequests wipes the record for the reference's turn.
      const auto libraryHeads = Heads(cloud_->Requests());
      host.Add(lines["done"]["seconds"].get<double>() * 1000);
      // Peak memory less the size of the print file, in MiB. For a 64 MiB upload a peak of 81920
      // KiB is 80 MiB and leaves 16. The subtraction is done in double, so a peak below the file
      // size gives a negative figure instead of wrapping around.
      hostPeakOverMiB_[mib].Add(
          (lines["done"]["peakKiB"].get<double>() * 1024 - size) / (1 << 20));

      cloud_->ClearRequests();
      if (!Reference({"upload", file}, &lines)) return false;
      if (!headsCompared) {
        CompareHeads(libraryHeads, Heads(cloud_->Requests()));
        headsCompared = true;
      }
      reference.Add(lines["done"]["seconds"].get<double>() * 1000);
      referencePeakOverMiB_[mib].Add(
          (lines["done"]["peakKiB"].get<double>() * 1024 - size) / (1 << 20));

      double seconds = 0;
      // Last of the three sides in each run. Its figure covers the single upload request; the
      // folder and the execute call around it are not timed.
      if (!Curl(curlHeaders, bodyFile, &seconds)) return false;
      curl.Add(seconds * 1000);
    }
    const std::string size_text = std::to_string(mib) + " MiB";
    // Above 1 means the library took longer than the reference. The verdict goes by the median, so
    // one slow pair among five does not decide it.
    const Stats ratio = Ratios(host, reference);
    rows_.push_back({"SkyquillDataUpload " + size_text + ", ms",
                     host.Text(1), "reference " + reference.Text(1),
                     ratio.Text(2), "<= 1.15",
                     ratio.Median() <= 1.15 ? "met" : "MISSED"});
    // No ratio: curl starts cold each time (a new connection, the trust
    // store loaded), the library's call is warm; the figures stand side by
    // side only.
    rows_.push_back({"  beside a cold curl's time_total, ms", host.Text(1),
                     "curl " + curl.Text(1), "", "", ""});
    ::unlink(bodyFile.c_str());
  }
  for (const size_t mib : options_.sizesMiB) {
    // Judged by the largest sample, unlike the timing rows: a single upload above the limit is
    // enough for a miss.
    const Stats& peak = hostPeakOverMiB_[mib];
    rows_.push_back({"peak RSS beyond the file, " + std::to_string(mib) +
                         " MiB upload, MiB",
                     peak.Text(1),
                     "reference " + referencePeakOverMiB_[mib].Text(1), "",
                     "<= 24", peak.Max() <= 24 ? "met" : "MISSED"});
  }
  return true;
}

// Times a process that starts from nothing, then a second print in that same process. Both come
// from one child run, as its "first" and "done" lines, so the two figures of a sample belong
// together.
bool Benchmark::PrintRows() {
  const std::string file = WriteFile("print-1.prn", 1 << 20);
  Stats hostFirst, hostSecond, refFirst, refSecond;
  for (int run = 0; run < options_.runs; ++run) {
    Progress("first and second print", run, options_.runs);
    Lines lines;
    if (!Host({"print", file, device_.prodId, device_.sn}, &lines)) {
      return false;
    }
    hostFirst.Add(lines["first"]["seconds"].get<double>() * 1000);
    hostSecond.Add(lines["done"]["seconds"].get<double>() * 1000);
    if (!Reference({"print", file}, &lines)) return false;
    refFirst.Add(lines["first"]["seconds"].get<double>() * 1000);
    refSecond.Add(lines["done"]["seconds"].get<double>() * 1000);
  }
  rows_.push_back({"first print, StartSkyquill + upload 1 MiB, ms",
                   hostFirst.Text(1), "reference " + refFirst.Text(1),
                   Ratios(hostFirst, refFirst).Text(2), "", ""});
  // The first print is shown without a target; only the second one is judged, by the median of its
  // pairwise ratios.
  const Stats second = Ratios(hostSecond, refSecond);
  rows_.push_back({"second print in the same process, ms", hostSecond.Text(1),
                   "reference " + refSecond.Text(1), second.Text(2), "<= 2",
                   second.Median() <= 2 ? "met" : "MISSED"});
  return true;
}

// Each run takes four samples: one upload alone and eight at once, for the host and then for the
// reference. The single upload uses the same concurrent mode with a count of 1, so both figures
// are measured the same way.
bool Benchmark::ConcurrentRows() {
  constexpr int kAtOnce = 8;
  constexpr size_t kMiB = 8;
  const std::string file = WriteFile("print-8.prn", kMiB << 20);
  Stats hostOne, hostMany, refOne, refMany;
  const std::string count = std::to_string(kAtOnce);
  for (int run = 0; run < options_.runs; ++run) {
    Progress("8 uploads at once", run, options_.runs);
    Lines lines;
    if (!Host({"concurrent", "1", file, device_.prodId, device_.sn}, &lines)) {
      return false;
    }
    hostOne.Add(lines["done"]["seconds"].get<double>());
    if (!Host({"concurrent", count, file, device_.prodId, device_.sn},
              &lines)) {
      return false;
    }
    hostMany.Add(lines["done"]["seconds"].get<double>());
    if (!Reference({"concurrent", "1", file}, &lines)) return false;
    refOne.Add(lines["done"]["seconds"].get<double>());
    if (!Reference({"concurrent", count, file}, &lines)) return false;
    refMany.Add(lines["done"]["seconds"].get<double>());
  }
  // Throughput of N at once over one alone: N * t(one) / t(N).
  const Stats host = Scaled(Ratios(hostOne, hostMany), kAtOnce);
  // If one upload takes 2 s and eight together take 4 s, the result is 8 * 2 / 4 = 4. Uploads that
  // merely queued behind each other would take 16 s and give 1.
  const Stats reference = Scaled(Ratios(refOne, refMany), kAtOnce);
  // Converts seconds into MiB/s for the amount moved: 8 MiB in 2 s is 4 MiB/s, and 64 MiB in 4 s
  // is 16. It works sample by sample, so the slowest upload becomes the lower end of the range.
  auto rate = [](const Stats& seconds, double mib) {
    Stats r;
    for (double s : seconds.values) r.Add(mib / s);
    return r;
  };
  rows_.push_back({"one 8 MiB SkyquillDataUpload alone, MiB/s",
                   rate(hostOne, kMiB).Text(0),
                   "reference " + rate(refOne, kMiB).Text(0), "", "", ""});
  rows_.push_back({"8 x 8 MiB at once, MiB/s in all",
                   rate(hostMany, kAtOnce * kMiB).Text(0),
                   "reference " + rate(refMany, kAtOnce * kMiB).Text(0), "",
                   "", ""});
  // Only the library's own scaling is judged; the reference's factor stands beside it for
  // comparison.
  rows_.push_back({"  throughput of 8 at once over one", host.Text(2),
                   "reference " + reference.Text(2), "", ">= 1.8",
                   host.Median() >= 1.8 ? "met" : "MISSED"});
  return true;
}

// Looks for memory growth over many prints in one process. It is a single long run that ignores
// --runs, and the reference has no part in it.
bool Benchmark::CycleRows() {
  constexpr size_t kFileBytes = 64 << 10;
  const std::string file = WriteFile("print-64k.prn", kFileBytes);
  Progress(std::to_string(options_.cycles) + " print cycles", 0, 1);
  // The counting host, beside the other one in the installation folder.
  const std::string counting = installation_.Dir() + "/skyquill-bench-cycles-host";
  std::error_code ec;
  std::filesystem::copy_file(test::BinDir() + "/skyquill-bench-cycles-host",
                             counting,
                             std::filesystem::copy_options::overwrite_existing,
                             ec);
  Lines lines;
  // With a copy error the child is not started, and the reason is filled in below. Otherwise
  // RunPhased has already set it. The program differs from the usual host, hence the direct call
  // in place of Host.
  if (ec || !RunPhased("host", counting,
                       {"cycles", std::to_string(options_.cycles), file,
                        device_.prodId, device_.sn},
                       installation_.HostEnv(), &lines)) {
    if (ec) failure_ = "cannot install the counting host: " + ec.message();
    return false;
  }
  // RunPhased files each "cycle" line under its number. Both references stay valid although the
  // second lookup may insert, because a std::map does not move its elements.
  const nlohmann::json& at10 = lines["cycle10"];
  const nlohmann::json& atN = lines["cycle" + std::to_string(options_.cycles)];
  const double cycles = options_.cycles - 10;
  // Growth is counted from cycle 10, which keeps the start-up allocations out. With 1000 cycles, a
  // rise from 20000 to 20990 KiB is 990 * 1024 / 990 = 1024 bytes per cycle.
  const double rssGrowth =
      (atN["rssKiB"].get<double>() - at10["rssKiB"].get<double>()) * 1024 /
      cycles;
  // Live heap bytes, least squares over the samples taken every 10 cycles.
  const std::vector<double> heap =
      lines["done"].value("heapEvery10", std::vector<double>());
  double heapGrowth = 0;
  {
    const double n = static_cast<double>(heap.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < heap.size(); ++i) {
      // Sample i was taken after cycle 10 * (i + 1), so the slope comes out in bytes per cycle and
      // not per sample.
      const double x = 10.0 * (i + 1);
      sx += x;
      sy += heap[i];
      sxx += x * x;
      sxy += x * heap[i];
    }
    // The usual least squares slope. Heap sizes 100, 200, 300 at cycles 10, 20, 30 give (3 * 14000
    // - 60 * 600) / (3 * 1400 - 60 * 60) = 6000 / 600 = 10. A single sample would make the divisor
    // zero, hence the test.
    if (n >= 2) heapGrowth = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  }
  // The size the child reports for one registry entry, used as the growth per cycle that is
  // expected. With an entry of 100 bytes the row is met up to 110.
  const double entry = lines["done"]["registryEntryBytes"].get<double>();
  char text[160];
  std::snprintf(text, sizeof text, "%.1f / %.1f", at10["rssKiB"].get<double>() / 1024,
                atN["rssKiB"].get<double>() / 1024);
  rows_.push_back({"host RSS after 10 / " + std::to_string(options_.cycles) +
                       " print cycles (64 KiB), MiB",
                   text, "", "", "", ""});
  std::snprintf(text, sizeof text, "RSS %.0f, live heap %.0f", rssGrowth,
                heapGrowth);
  char entryText[64];
  std::snprintf(entryText, sizeof entryText, "~ %.0f (registry entry)", entry);
  // Pages come in 4 KiB steps and hold the allocator's fragments too, so
  // the live heap is the exact figure; a tenth above the entry is noise.
  rows_.push_back({"  growth per cycle, bytes", text, "", "", entryText,
                   heapGrowth <= entry * 1.1 ? "met" : "MISSED"});
  return true;
}

// Prints a Markdown-style table. All rows are measured before the first is printed, as a column is
// as wide as its longest cell.
void PrintTable(const std::vector<Row>& rows) {
  size_t w[6] = {3, 7, 5, 5, 6, 7};
  auto widen = [&w](const Row& r) {
    const std::string* cells[6] = {&r.label, &r.library, &r.other,
                                   &r.ratio, &r.target,  &r.verdict};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i]->size());
  };
  const Row head{"row", "library", "beside it", "ratio", "target", "verdict"};
  widen(head);
  for (const Row& r : rows) widen(r);
  auto print = [&w](const Row& r) {
    std::printf("| %-*s | %-*s | %-*s | %-*s | %-*s | %-*s |\n", int(w[0]),
                r.label.c_str(), int(w[1]), r.library.c_str(), int(w[2]),
                r.other.c_str(), int(w[3]), r.ratio.c_str(), int(w[4]),
                r.target.c_str(), int(w[5]), r.verdict.c_str());
  };
  print(head);
  // Two dashes more than the width, for the space on either side of a cell.
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
              std::string(w[1] + 2, '-').c_str(),
              std::string(w[2] + 2, '-').c_str(),
              std::string(w[3] + 2, '-').c_str(),
              std::string(w[4] + 2, '-').c_str(),
              std::string(w[5] + 2, '-').c_str());
  for (const Row& r : rows) print(r);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "skyquill-upload-bench: %s\n", what.c_str());
  return 1;
}

// A tmpfs of this mount namespace, on a fresh folder of the real /tmp that
// is removed again at the end.
class MemoryFolder {
 public:
  MemoryFolder() {
    char pattern[] = "/tmp/skyquill-bench-XXXXXX";
    // On failure path_ stays empty and mounted_ false, and the destructor then has nothing to
    // undo.
    if (::mkdtemp(pattern) == nullptr) return;
    path_ = pattern;
    mounted_ = ::mount("tmpfs", pattern, "tmpfs", MS_NOSUID | MS_NODEV,
                       "mode=0700") == 0;
  }
  ~MemoryFolder() {
    // Unmount first, then remove: rmdir cannot delete a folder that is still a mount point. The
    // unmount in turn fails while files in it are open, so whatever uses the folder has to be gone
    // by then.
    if (mounted_) ::umount(path_.c_str());
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  std::string error;
  // Comes before the mounts and the trust store change below, which are meant for this process's
  // own namespace and not for the machine.
  if (!test::IsolateProcess(&error)) return Fail("cannot isolate: " + error);
  // Set before the cloud starts its threads, which inherit it.
  if (!bench::PinThisThread(options.cloudCpus, &error)) return Fail(error);

  // Every file of the run in memory of this mount namespace: the cloud's
  // printed copies then cost no disk write-back in the next sample.
  const MemoryFolder memory;
  // Must directly follow the constructor, since errno still has to hold the error of the failed
  // mkdtemp or mount.
  if (!memory.Mounted()) {
    return Fail(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
  }
  ::setenv("TMPDIR", memory.Path().c_str(), 1);
  // The block below ends before memory is destroyed, so the run's folder, the cloud and the
  // installation are gone by the time the tmpfs is unmounted.
  int result = 0;
  {
    test::TempDir dir("run");
    test::TestCloud cloud;
    // Heads needs only the request lines and headers; keeping the bodies would hold every upload,
    // up to 256 MiB each by default, in this process.
    cloud.Options().keepRequestBodies = false;
    // A print cloud prints after it has answered; an inline print would put
    // the printer's work into the upload's figure.
    cloud.State().printDelayMs = 1;

    // The system bundle with the test CA appended, where libcurl looks by
    // default, as on a user's machine.
    const std::string systemBundle =
        test::ReadFileBytes(test::DefaultCurlCaFile());
    // The line break keeps the test CA's first line from running into the bundle's last one if
    // that does not end with a break.
    const std::string bundle = systemBundle + "\n" +
                               test::ReadFileBytes(cloud.Pki().caCert);
    const std::string bundleFile = dir / "system-bundle.pem";
    size_t certificates = 0;
    // Counts the opening markers only; the closing lines read END and do not match. The number
    // appears in the heading, because the size of the store affects how long loading it takes.
    for (size_t at = bundle.find("BEGIN CERTIFICATE"); at != std::string::npos;
         at = bundle.find("BEGIN CERTIFICATE", at + 1)) {
      ++certificates;
    }
    if (systemBundle.empty() || !test::WriteFileBytes(bundleFile, bundle) ||
        !test::TrustInSystemStore(bundleFile, &error)) {
      return Fail("trust store: " + error);
    }
    if (auto started = cloud.Start(false); !started) {
      return Fail(started.message());
    }
    test::InstallationOptions installOptions =
        test::DefaultInstallationOptions(cloud);
    installOptions.hostProgram = test::BinDir() + "/skyquill-bench-host";
    test::Installation installation(installOptions);
    if (auto built = installation.Build(); !built) {
      return Fail(built.message());
    }

    const test::TestDevice device = cloud.Device(0);
    bench::ReferenceConfig config;
    config.user = cloud.UserName();
    config.password = cloud.UserPassword();
    config.oauthOrigin = cloud->Origin(Service::kOAuth);
    config.smartHomeOrigin = cloud->Origin(Service::kSmartHome);
    config.printOrigin = cloud->Origin(Service::kPrint);
    config.oauthCaFile = installation.Path(test::kCaBundleFile);
    config.smartHomeCaFile = installation.Path(test::kSmartHomeRootFile);
    config.cookieFile = dir / "reference-cookies.txt";
    // Copies the cloud's client data field by field into the reference's own type, so both sides
    // sign in with the same identifiers and secrets.
    auto client = [](const skyquill::cloud::CloudClient& c) {
      return bench::ReferenceOAuthClient{c.clientId, c.secret, c.redirectUri,
                                         c.scope};
    };
    config.printClient = client(cloud.PrintClient());
    config.smartHomeClient = client(cloud.SmartHomeClient());
    config.prodId = device.prodId;
    config.sn = device.sn;
    const std::string configFile = dir / "reference.json";
    // The reference children read this file, while the driver below gets the same configuration
    // directly.
    if (!WritePrivateFile(configFile,
                          bench::ReferenceConfigToJson(config).dump())) {
      return Fail("cannot write the reference's configuration");
    }
    // Used only for the untimed work around curl's uploads: creating the folder and executing the
    // uploaded file.
    bench::ReferenceClient driver(config);

    std::printf(
        "Skyquill benchmark: %d samples per side and row, sides interleaved,\n"
        "the cloud idle between samples; median [min .. max]; ratios pair by\n"
        "pair. Client CPUs %s, cloud CPUs %s; default trust store: the system\n"
        "bundle and the test CA, %zu certificates.\n\n",
        options.runs, bench::CpuListText(options.clientCpus).c_str(),
        bench::CpuListText(options.cloudCpus).c_str(), certificates);
    // Without the flush the heading would sit in the buffer until the end when output goes to a
    // pipe or a file, since the samples take long.
    std::fflush(stdout);
    Benchmark benchmark(options, cloud, installation, configFile, driver,
                        dir.Path());
    const auto& rows = options.rows;
    // The groups run in this fixed order whatever order --rows named them in, and the first
    // failure skips those after it. Rows finished by then are still printed below.
    if ((rows.count("upload") && !benchmark.UploadRows()) ||
        (rows.count("print") && !benchmark.PrintRows()) ||
        (rows.count("concurrent") && !benchmark.ConcurrentRows()) ||
        (rows.count("cycles") && !benchmark.CycleRows())) {
      result = Fail(benchmark.Failure());
    }
    PrintTable(benchmark.Rows());
    for (const std::string& note : benchmark.Notes()) {
      std::printf("%s\n", note.c_str());
    }
    cloud.Stop();
    test::RestoreSystemStore();
  }
  // Non-zero only if a measurement could not be made. A MISSED target shows in the table and
  // leaves the exit status at 0.
  return result;
}
