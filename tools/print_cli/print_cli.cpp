// SPDX-License-Identifier: Apache-2.0
// skyquill-print: a host that prints one file through the library, the way
// the printer-management host does, and says what each result code means.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "failure_report.h"
#include "host_environment.h"
#include "installed_copy.h"
#include "option_parser.h"
#include "ov_logger.h"
#include "platform/exe_path.h"
#include "print_file.h"
#include "skyquill/skyquill.h"
#include "skyquill_loader.h"
#include "upload_progress.h"

namespace {

using skyquill::print_cli::LogWindow;

// The HTTP status with which the print cloud refuses to cancel a task that
// has already printed.
constexpr int kAlreadyPrintedStatus = 409;

// What one run was asked to do, filled by ParseArguments. CopyArguments spells out each field
// except installation for the copy, so a new field must be added there too or it is lost when the
// print is handed over.
struct Options {
  std::string file;
  std::string productId;
  std::string deviceId;
  std::string printerName;
  int32_t jobReq = 0;
  int32_t jobStatus = 0;
  bool cancel = false;
  bool timing = false;
  std::string installation;  // empty: this program's own folder
};

// The long names are the keys ParseArguments looks up and the spellings CopyArguments writes, so a
// rename must be made in all three places.
skyquill::tools::ToolCommandLine PrintCommandLine() {
  return {
      "skyquill-print",
      "FILE",
      1,
      1,
      "Prints FILE on the cloud printer with that product and device "
      "identifier.",
      {
          {"product", 'p', "PRODUCT_ID",
           "the printer's product identifier (its prodId)", true},
          {"device", 'd', "DEVICE_ID", "the device's serial number (its sn)",
           true},
          {"printer", 0, "NAME",
           "printer name handed to the library (not read by it)"},
          {"job-req", 0, "N",
           "job request value sent in the job text (default 0)"},
          {"job-status", 0, "N",
           "job status value sent in the job text (default 0)"},
          {"cancel", 0, "", "cancel the print task right after it started"},
          {"timing", 0, "", "also print how long the upload took, in seconds"},
          {"installation", 0, "DIR",
           "print through the host installation in DIR (made by "
           "skyquill-mkinstall); default $SKYQUILL_INSTALLATION, else the "
           "folder of this program"},
      },
      "The library finds its configuration, certificates and account service "
      "beside the\nhost program; with --installation this program runs the "
      "copy in DIR. A failure\nis explained on standard error with the "
      "errors the library logged; the exit\nstatus is then 1 (2 for a "
      "mistake on the command line).",
  };
}

// Accepts a decimal number that fills the whole text; `value` keeps its old content on failure.
// "12x" stops at the x and is refused, an empty text moves `end` nowhere, and 3000000000 parses
// but lies above INT32_MAX.
bool ParseInt32(const std::string& text, int32_t& value) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < INT32_MIN ||
      parsed > INT32_MAX) {
    return false;
  }
  value = static_cast<int32_t>(parsed);
  return true;
}

// -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  skyquill::tools::OptionParser parser(PrintCommandLine());
  const int parsed = parser.Parse(argc, argv, std::cout, std::cerr);
  if (parsed >= 0) return parsed;
  options.file = parser.Operands()[0];
  options.productId = parser.Value("product");
  options.deviceId = parser.Value("device");
  options.printerName = parser.Value("printer", "skyquill-print");
  options.cancel = parser.Has("cancel");
  options.timing = parser.Has("timing");
  const char* fromEnv = std::getenv(skyquill::print_cli::kInstallationVariable);
  // The option wins over the environment variable. With neither, the text is empty and main prints
  // from this program's own folder.
  options.installation =
      parser.Value("installation", fromEnv != nullptr ? fromEnv : "");
  // Also catches an option given with an empty value, such as --product=.
  if (options.productId.empty() || options.deviceId.empty()) {
    return parser.Fail(std::cerr, "--product and --device need a value");
  }
  // Both numbers are optional: without the option the field keeps its default 0, and a value that
  // does not parse ends the run with a message naming that option.
  for (auto [name, value] : {std::pair{"job-req", &options.jobReq},
                             std::pair{"job-status", &options.jobStatus}}) {
    if (parser.Has(name) && !ParseInt32(parser.Value(name), *value)) {
      return parser.Fail(std::cerr,
                         std::string("--") + name + " needs a 32-bit integer");
    }
  }
  return -1;
}

// Leaves the line open for the result. UploadAndCancel gives the same text to UploadProgress as
// its prefix, so a redraw lands exactly on the line Step wrote.
std::string StepText(int number, const char* what) {
  return "[" + std::to_string(number) + "/5] " + what + " ... ";
}

// Indexed by step number minus one, so Step takes 1 to 5. The "/5" in StepText and the loops in
// Print that skip up to step 5 must change along with this table.
constexpr const char* kSteps[] = {
    "Binding the account service (InitLumoModule)",
    "Starting a print job (StartSkyquill)",
    "Uploading and printing the file (SkyquillDataUpload)",
    "Cancelling the task (CancelSkyquill)",
    "Ending the job (StopSkyquill)",
};

// Flushed: on a terminal the line must show while the call blocks (a
// sign-in may take seconds), and it has no line end yet.
void Step(int number) {
  std::cout << StepText(number, kSteps[number - 1]) << std::flush;
}

// Every step has its line, also those a failure left out.
void Skipped(int number, const char* why) {
  Step(number);
  std::cout << "skipped (" << why << ")" << std::endl;
}

// Ends the open step line on standard output before the explanation goes to standard error, so the
// two do not run together on a terminal. The caller must have marked `log` before the failed call,
// as the report takes its records from there.
void Failed(const char* function, int32_t code, const LogWindow& log) {
  std::cout << "failed" << std::endl;
  skyquill::print_cli::ReportFailure(std::cerr, function, code, log);
}

// After a cancel the library counts as done, says what the print cloud did.
void ReportCancel(const LogWindow& log) {
  // Reads the records since the mark, which UploadAndCancel set just before CancelSkyquill. An
  // empty status equals no number, so it passes the first test, and has_value() guards the
  // dereference in the second; no status and 200 both end in the plain "ok".
  const auto status =
      skyquill::print_cli::CancelAnswerStatus(log.RecordsSinceMark());
  if (status == kAlreadyPrintedStatus) {
    std::cout << "ok, but nothing was cancelled\n      the print cloud "
                 "answered 409: the task had already printed"
              << std::endl;
  } else if (status.has_value() && *status != 200) {
    std::cout << "ok, but the print cloud answered " << *status
              << " (see the log " << log.Path() << ")" << std::endl;
  } else {
    std::cout << "ok" << std::endl;
  }
}

// Decides the closing line and exit status in Print: 0 for kPrinted, 1 for the other two.
// kPrintedCancelFailed is apart from kNothingPrinted because the task exists at the print cloud
// although the run failed.
enum class Outcome { kNothingPrinted, kPrinted, kPrintedCancelFailed };

// Steps 3 and 4 within a started job.
Outcome UploadAndCancel(const skyquill::host::SkyquillExports& exports,
                        const Options& options,
                        const std::vector<uint8_t>& data,
                        const std::string& jobId, LogWindow& log) {
  Step(3);
  const SkyquillJob job{jobId, options.jobReq, options.jobStatus};
  std::string taskId;
  // Records of the earlier steps fall before this mark, so a failure report shows those of the
  // upload alone.
  log.Mark();
  // The clock starts at construction, so this stands directly before the call. On a terminal a
  // second thread now writes to std::cout, and nothing else may write there until Finish().
  skyquill::print_cli::UploadProgress progress(
      data.size(), skyquill::print_cli::StandardOutputIsTerminal(), std::cout,
      StepText(3, kSteps[2]));
  int32_t rc =
      exports.SkyquillDataUpload(data.data(), data.size(), options.productId,
                                 options.deviceId, job, taskId);
  // Must come before the result is looked at: it joins the drawing thread and restores the step
  // line, so "ok" or "failed" follows the prefix.
  const std::chrono::duration<double> took = progress.Finish();
  if (rc != skyquill::kSuccess) {
    // Only step 4 is skipped here. The job is still open, and Print ends it as step 5 after this
    // returns.
    Failed("SkyquillDataUpload", rc, log);
    Skipped(4, "no task");
    return Outcome::kNothingPrinted;
  }
  std::cout << "ok\n      task " << taskId << "\n      "
            << skyquill::print_cli::FormatThroughput(data.size(), took)
            << std::endl;
  // FormatThroughput rounds to one decimal and says "under 0.1" for short uploads; this line gives
  // the number itself.
  if (options.timing) {
    std::cout << "      upload-seconds " << took.count() << std::endl;
  }
  if (!options.cancel) {
    Skipped(4, "no --cancel");
    return Outcome::kPrinted;
  }
  Step(4);
  // Moves the mark past the upload's records, so that ReportCancel cannot take an answer from the
  // upload for the cancel's.
  log.Mark();
  // The upload has succeeded by now, so a failure here must not be reported as nothing printed.
  if ((rc = exports.CancelSkyquill(taskId)) != skyquill::kSuccess) {
    Failed("CancelSkyquill", rc, log);
    return Outcome::kPrintedCancelFailed;
  }
  ReportCancel(log);
  return Outcome::kPrinted;
}

// Runs the five steps as nested pairs: InitLumoModule with UninitLumoModule, and inside it
// StartSkyquill with StopSkyquill. A failed step skips those that depend on it, but what was
// opened before it is still closed. `outcome` stays kNothingPrinted until UploadAndCancel returns
// something else.
int Print(const skyquill::host::SkyquillExports& exports,
          const Options& options, const std::vector<uint8_t>& data,
          LogWindow& log) {
  Step(1);
  log.Mark();
  Outcome outcome = Outcome::kNothingPrinted;
  // Returns a bool and no result code, so Failed() does not fit; the advice is borrowed from
  // kAccountNotBound and the log errors are written directly.
  if (!exports.InitLumoModule()) {
    std::cout << "failed" << std::endl;
    std::cerr << "skyquill-print: InitLumoModule returned false: the account "
                 "service could not be loaded or initialised.\n"
              << "  What to try: "
              << skyquill::print_cli::WhatToTry(skyquill::kAccountNotBound)
              << " lumo_account.json must be there too.\n";
    skyquill::print_cli::WriteLogErrors(std::cerr, log);
    for (int step = 2; step <= 5; ++step) Skipped(step, "no account service");
  } else {
    std::cout << "ok" << std::endl;
    Step(2);
    SkyquillPrinter printer{options.printerName, options.productId};
    std::string jobId;
    log.Mark();
    const int32_t rc = exports.StartSkyquill(printer, jobId);
    if (rc != skyquill::kSuccess) {
      Failed("StartSkyquill", rc, log);
      // Without a job there is nothing to upload, cancel or stop, but the account service is bound
      // and is still released below.
      for (int step = 3; step <= 5; ++step) Skipped(step, "no job");
    } else {
      std::cout << "ok\n      job " << jobId << std::endl;
      outcome = UploadAndCancel(exports, options, data, jobId, log);
      Step(5);
      // Reached after each outcome of UploadAndCancel, so a job is ended also when its upload or
      // cancel failed.
      exports.StopSkyquill(jobId);
      std::cout << "ok" << std::endl;
    }
    // Inside the branch where InitLumoModule returned true, and after the job has ended, since the
    // job's calls need the account service.
    exports.UninitLumoModule();
  }
  switch (outcome) {
    case Outcome::kPrinted:
      std::cout << "Done: the print task was started." << std::endl;
      return 0;
    case Outcome::kPrintedCancelFailed:
      std::cout << "The file was printed, but the cancel failed." << std::endl;
      return 1;
    case Outcome::kNothingPrinted:
      break;
  }
  std::cout << "Nothing was printed." << std::endl;
  return 1;
}

// The command line the copy in the installation gets: what was asked, with
// no installation (it is one).
std::vector<std::string> CopyArguments(const std::string& program,
                                       const Options& options) {
  // Values are joined with "=", so one that is empty or begins with a dash stays attached to its
  // option.
  std::vector<std::string> args = {
      program,
      "--product=" + options.productId,
      "--device=" + options.deviceId,
      "--printer=" + options.printerName,
      "--job-req=" + std::to_string(options.jobReq),
      "--job-status=" + std::to_string(options.jobStatus)};
  if (options.cancel) args.push_back("--cancel");
  if (options.timing) args.push_back("--timing");
  // Ends the options, so a file named "-x.3mf" is taken as the operand and not as an option.
  args.push_back("--");
  args.push_back(options.file);
  return args;
}

// Hands the print to the copy in the installation folder; returns the exit
// status when that is not possible, -1 when this program is that copy.
int RunFromInstallation(const Options& options) {
  namespace fs = std::filesystem;
  // The folder this program lies in tells whether it already is the installed copy; the file name
  // tells which file to look for in `dir`.
  const fs::path own = skyquill::platform::ExecutablePathA();
  const fs::path dir = options.installation;
  std::error_code ec;
  if (own.empty()) {
    std::cerr << "skyquill-print: cannot find this program's own file\n";
    return 1;
  }
  // Compares the folders themselves, not their spelling, so a relative path or a symbolic link to
  // this folder also counts as the same. With `ec` a missing folder gives false instead of an
  // exception and is reported by the next check.
  if (fs::equivalent(own.parent_path(), dir, ec)) return -1;
  if (!fs::is_directory(dir, ec)) {
    std::cerr << "skyquill-print: the installation " << dir.string()
              << " is not a folder\n";
    return 1;
  }
  const fs::path copy = dir / own.filename();
  if (!fs::is_regular_file(copy, ec)) {
    std::cerr << "skyquill-print: " << dir.string() << " holds no "
              << own.filename().string()
              << "; lay it out with skyquill-mkinstall " << dir.string()
              << " --host " << own.string() << "\n";
    return 1;
  }
  // When the file cannot be opened the text is simply empty, and the copy is started with whatever
  // ParseHostEnvironment makes of that.
  std::ifstream file(dir / skyquill::tools::kHostEnvironmentFile,
                     std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(file), {});
  // On success this does not return, because the copy has replaced the process; the lines after it
  // handle failure alone. The copy keeps the working directory, so a relative file name still
  // names the same file.
  const std::string why = skyquill::print_cli::RunInstalledCopy(
      copy.string(), CopyArguments(copy.string(), options),
      skyquill::tools::ParseHostEnvironment(text));
  std::cerr << "skyquill-print: " << why << "\n";
  return 1;
}

}  // namespace

// The order matters: the library is loaded from beside the executable, so a run meant for another
// installation must be handed over before anything is loaded.
int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseArguments(argc, argv, options);
  if (parsed >= 0) return parsed;
  if (!options.installation.empty()) {
    // -1 means this program already lies in that folder, and the print goes on here.
    const int handed = RunFromInstallation(options);
    if (handed >= 0) return handed;
  }
  std::vector<uint8_t> data;
  // Read in full before the library is loaded, so a wrong file name ends the run without a sign-in
  // or a print job.
  const std::string refused =
      skyquill::print_cli::ReadPrintFile(options.file, data);
  if (!refused.empty()) {
    std::cerr << "skyquill-print: " << refused << "\n";
    return skyquill::tools::kUsageError;
  }
  std::cout << "Printing " << options.file << " ("
            << skyquill::print_cli::FormatSize(data.size()) << ") on product "
            << options.productId << ", device " << options.deviceId
            << std::endl;

  std::string error;
  // Loaded for the life of the process, never unloaded: the transport keeps
  // one object for as long as the library is mapped, by design, and this
  // program ends right after the print anyway.
  static skyquill::host::LoadedSkyquill* library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error).release();
  if (library == nullptr) {
    std::cerr << "skyquill-print: " << error
              << "; name a host installation with --installation DIR or $"
              << skyquill::print_cli::kInstallationVariable << "\n";
    return 1;
  }
  // The host's logger names the file the library writes its records to.
  LogWindow log(OvLogger::GetInstance()->LogFilePath());
  return Print(library->Exports(), options, data, log);
}
