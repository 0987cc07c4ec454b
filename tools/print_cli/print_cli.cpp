// skyquill-print: a host that prints one file through the library, the way
// the printer-management host does, and says what each result code means.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "failure_report.h"
#include "option_parser.h"
#include "ov_logger.h"
#include "print_file.h"
#include "skyquill/skyquill.h"
#include "skyquill_loader.h"
#include "upload_progress.h"

namespace {

using skyquill::print_cli::LogWindow;

// The HTTP status with which the print cloud refuses to cancel a task that
// has already printed.
constexpr int kAlreadyPrintedStatus = 409;

struct Options {
  std::string file;
  std::string productId;
  std::string deviceId;
  std::string printerName;
  int32_t jobReq = 0;
  int32_t jobStatus = 0;
  bool cancel = false;
  bool timing = false;
};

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
          {"job-req", 0, "N", "job request value sent in the job text (default 0)"},
          {"job-status", 0, "N",
           "job status value sent in the job text (default 0)"},
          {"cancel", 0, "", "cancel the print task right after it started"},
          {"timing", 0, "", "also print how long the upload took, in seconds"},
      },
      "Run the copy in the host installation folder: the library finds its "
      "configuration,\ncertificates and account service beside this program. "
      "A failure is explained on\nstandard error with the errors the library "
      "logged; the exit status is then 1\n(2 for a mistake on the command "
      "line).",
  };
}

bool ParseInt32(const std::string& text, int32_t& value) {
  char* end = nullptr;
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
  if (options.productId.empty() || options.deviceId.empty()) {
    return parser.Fail(std::cerr, "--product and --device need a value");
  }
  for (auto [name, value] : {std::pair{"job-req", &options.jobReq},
                             std::pair{"job-status", &options.jobStatus}}) {
    if (parser.Has(name) && !ParseInt32(parser.Value(name), *value)) {
      return parser.Fail(std::cerr,
                         std::string("--") + name + " needs a 32-bit integer");
    }
  }
  return -1;
}

std::string StepText(int number, const char* what) {
  return "[" + std::to_string(number) + "/5] " + what + " ... ";
}

void Step(int number, const char* what) {
  std::cout << StepText(number, what) << std::flush;
}

void Failed(const char* function, int32_t code, const LogWindow& log) {
  std::cout << "failed" << std::endl;
  skyquill::print_cli::ReportFailure(std::cerr, function, code, log);
}

// After a cancel the library counts as done, says what the print cloud did.
void ReportCancel(const LogWindow& log) {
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

int Print(const skyquill::host::SkyquillExports& exports,
          const Options& options, const std::vector<uint8_t>& data,
          LogWindow& log) {
  Step(1, "Binding the account service (InitLumoModule)");
  log.Mark();
  if (!exports.InitLumoModule()) {
    std::cout << "failed" << std::endl;
    std::cerr << "skyquill-print: InitLumoModule returned false: the account "
                 "service could not be loaded or initialised.\n"
              << "  What to try: "
              << skyquill::print_cli::WhatToTry(skyquill::kAccountNotBound)
              << " lumo_account.json must be there too.\n";
    skyquill::print_cli::WriteLogErrors(std::cerr, log);
    return 1;
  }
  std::cout << "ok" << std::endl;

  int status = 1;
  Step(2, "Starting a print job (StartSkyquill)");
  SkyquillPrinter printer{options.printerName, options.productId};
  std::string jobId;
  log.Mark();
  int32_t rc = exports.StartSkyquill(printer, jobId);
  if (rc != skyquill::kSuccess) {
    Failed("StartSkyquill", rc, log);
  } else {
    std::cout << "ok\n      job " << jobId << std::endl;

    const std::string uploadStep =
        StepText(3, "Uploading and printing the file (SkyquillDataUpload)");
    std::cout << uploadStep << std::flush;
    const SkyquillJob job{jobId, options.jobReq, options.jobStatus};
    std::string taskId;
    log.Mark();
    skyquill::print_cli::UploadProgress progress(
        data.size(), skyquill::print_cli::StandardOutputIsTerminal(),
        std::cout, uploadStep);
    rc = exports.SkyquillDataUpload(data.data(), data.size(), options.productId,
                                    options.deviceId, job, taskId);
    const std::chrono::duration<double> took = progress.Finish();
    if (rc != skyquill::kSuccess) {
      Failed("SkyquillDataUpload", rc, log);
    } else {
      std::cout << "ok\n      task " << taskId << "\n      "
                << skyquill::print_cli::FormatThroughput(data.size(), took)
                << std::endl;
      if (options.timing) {
        std::cout << "      upload-seconds " << took.count() << std::endl;
      }
      status = 0;
      Step(4, "Cancelling the task (CancelSkyquill)");
      if (!options.cancel) {
        std::cout << "skipped (no --cancel)" << std::endl;
      } else {
        log.Mark();
        if ((rc = exports.CancelSkyquill(taskId)) != skyquill::kSuccess) {
          Failed("CancelSkyquill", rc, log);
          status = 1;
        } else {
          ReportCancel(log);
        }
      }
    }
    Step(5, "Ending the job (StopSkyquill)");
    exports.StopSkyquill(jobId);
    std::cout << "ok" << std::endl;
  }
  exports.UninitLumoModule();
  std::cout << (status == 0 ? "Done: the print task was started.\n"
                            : "Nothing was printed.\n")
            << std::flush;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseArguments(argc, argv, options);
  if (parsed >= 0) return parsed;
  std::vector<uint8_t> data;
  const std::string refused =
      skyquill::print_cli::ReadPrintFile(options.file, data);
  if (!refused.empty()) {
    std::cerr << "skyquill-print: " << refused << "\n";
    return skyquill::tools::kUsageError;
  }
  std::cout << "Printing " << options.file << " ("
            << skyquill::print_cli::FormatSize(data.size())
            << ") on product " << options.productId << ", device "
            << options.deviceId << std::endl;

  std::string error;
  // Loaded for the life of the process, never unloaded: the transport keeps
  // one object for as long as the library is mapped, by design, and this
  // program ends right after the print anyway.
  static skyquill::host::LoadedSkyquill* library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error).release();
  if (library == nullptr) {
    std::cerr << "skyquill-print: " << error
              << "; run the copy in the installation folder\n";
    return 1;
  }
  // The host's logger names the file the library writes its records to.
  LogWindow log(OvLogger::GetInstance()->LogFilePath());
  return Print(library->Exports(), options, data, log);
}
