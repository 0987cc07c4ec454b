// skyquill-print: a host that prints one file through the library, the way
// the printer-management host does, and says what each result code means.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "skyquill/skyquill.h"
#include "skyquill_loader.h"

namespace {

struct Options {
  std::string file;
  std::string productId;
  std::string deviceId;
  std::string printerName = "skyquill-print";
  int32_t jobReq = 0;
  int32_t jobStatus = 0;
  bool cancel = false;
  bool timing = false;
};

void PrintUsage(std::ostream& out) {
  out << "Usage: skyquill-print --product PRODUCT_ID --device DEVICE_ID "
         "[options] FILE\n"
         "Prints FILE on the cloud printer with that product and device "
         "identifier.\n\n"
         "Options:\n"
         "  --printer NAME      printer name handed to the library (not "
         "read by it)\n"
         "  --job-req N         job request value sent in the job text "
         "(default 0)\n"
         "  --job-status N      job status value sent in the job text "
         "(default 0)\n"
         "  --cancel            cancel the print task right after it started\n"
         "  --timing            also print how long the upload took\n"
         "  --help              show this text\n\n"
         "Run it from the host installation folder it was installed in: the "
         "library finds\nits configuration, certificates and account service "
         "beside this program.\n";
}

bool ParseInt32(const char* text, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < INT32_MIN ||
      parsed > INT32_MAX) {
    return false;
  }
  value = static_cast<int32_t>(parsed);
  return true;
}

// 0 to go on, 2 for a usage error, 1 after --help.
int ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return 1;
    } else if (arg == "--product" && hasValue) {
      options.productId = argv[++i];
    } else if (arg == "--device" && hasValue) {
      options.deviceId = argv[++i];
    } else if (arg == "--printer" && hasValue) {
      options.printerName = argv[++i];
    } else if (arg == "--job-req" && hasValue) {
      if (!ParseInt32(argv[++i], options.jobReq)) {
        std::cerr << "skyquill-print: --job-req needs a 32-bit integer\n";
        return 2;
      }
    } else if (arg == "--job-status" && hasValue) {
      if (!ParseInt32(argv[++i], options.jobStatus)) {
        std::cerr << "skyquill-print: --job-status needs a 32-bit integer\n";
        return 2;
      }
    } else if (arg == "--cancel") {
      options.cancel = true;
    } else if (arg == "--timing") {
      options.timing = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "skyquill-print: unknown or incomplete option " << arg
                << "\n";
      return 2;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      std::cerr << "skyquill-print: only one file can be printed at a time\n";
      return 2;
    }
  }
  if (options.file.empty() || options.deviceId.empty()) {
    PrintUsage(std::cerr);
    return 2;
  }
  return 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::unique_ptr<FILE, decltype(&fclose)> file(std::fopen(path.c_str(), "rb"),
                                                &fclose);
  if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
    return false;
  }
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  return size == 0 ||
         std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

// The account service's two libraries under this platform's file names.
std::string AccountLibraries() {
  using skyquill::platform::LibraryFileName;
  using skyquill::platform::WideToNarrow;
  return WideToNarrow(LibraryFileName(L"VIRorudovEvu.dll")) + " and " +
         WideToNarrow(LibraryFileName(L"lumocore_base.dll"));
}

// What a result code means to the person at the printer, and what to try.
std::string Explain(int32_t code) {
  switch (code) {
    case skyquill::kAccountNotBound:
      return "The account service is not bound. Check that " +
             AccountLibraries() +
             " are beside this program and that its account service starts "
             "(see the log).";
    case skyquill::kAccountStateUnusable:
      return "The account service reports a sign-in state in which no "
             "sign-in can start. Sign in to the account again and retry.";
    case skyquill::kNoSmartHomeToken:
      return "No smart-home access token: the sign-in failed or timed out. "
             "Check the account service, the token endpoint in "
             "config/local_config/skyquill_config.xml and the credential "
             "file code_to_at.dat.";
    case skyquill::kNoSmartHomeDomain:
      return "The route service gave no smart-home address for your "
             "country. Check config/local_config/orbisConfig.json and the "
             "service country in the host settings.";
    case skyquill::kNoDeviceList:
      return "The smart-home cloud sent no usable device list after three "
             "tries. Check that it is reachable and that its certificate "
             "chains to config/smarthomerootcert.pem.";
    case skyquill::kNoPrintCloudToken:
      return "No print-cloud access token. Bind the account service first, "
             "then check the sign-in, the print scope in "
             "skyquill_config.xml and the credential file "
             "print_code_to_at.dat.";
    case skyquill::kNoPrintServiceUrl:
      return "The route service gave no print service address for your "
             "country. Check the com.orvanta.cloud.print route in "
             "orbisConfig.json.";
    case skyquill::kSignInTimedOut:
      return "The sign-in was not answered within 4 seconds. Check that "
             "the account service and the token endpoint respond.";
    case skyquill::kTermsNotAccepted:
      return "The current terms of use have not been accepted. Accept them "
             "in the host product, then retry.";
    case skyquill::kPrinterNotFound:
      return "No device with this product identifier is registered to your "
             "account. Check --product: it must match the device's prodId "
             "exactly, letter case included.";
    case skyquill::kCancelTransportFailed:
      return "The cancel request did not reach the print cloud. Check the "
             "network and retry the cancel.";
    case skyquill::kExecuteResponseNotJson:
      return "The print cloud answered the print request with something "
             "that is not JSON. The file was uploaded; retry later.";
    case skyquill::kResponseMemberMissing:
      return "The print cloud's answer lacked a member the library needs "
             "(folder, file or task identifier). Look at the responseBody "
             "records in the log.";
    case skyquill::kJsonReadError:
      return "A JSON text could not be read or written: either the print "
             "cloud's answer had a member of the wrong type, or a text sent "
             "to it is not valid UTF-8 (check --product and --device).";
    case skyquill::kPrintTransportFailed:
      return "A print cloud request failed in transport, or its answer was "
             "not JSON. Check that the print service is reachable and that "
             "the system trusts its certificate.";
    default:
      return "This code is not one the library produces.";
  }
}

void Step(int number, const char* what) {
  std::cout << "[" << number << "/5] " << what << " ... " << std::flush;
}

void Failed(const char* function, int32_t code) {
  std::cout << "failed\n"
            << function << " returned " << code << ": " << Explain(code)
            << std::endl;
}

int Print(const skyquill::host::SkyquillExports& exports,
          const Options& options, const std::vector<uint8_t>& data) {
  Step(1, "Binding the account service (InitLumoModule)");
  if (!exports.InitLumoModule()) {
    std::cout << "failed\nInitLumoModule returned false: the account service "
                 "could not be loaded or initialised. Check that "
              << AccountLibraries()
              << " and lumo_account.json are beside this program." << std::endl;
    return 1;
  }
  std::cout << "ok" << std::endl;

  int status = 1;
  Step(2, "Starting a print job (StartSkyquill)");
  SkyquillPrinter printer{options.printerName, options.productId};
  std::string jobId;
  int32_t rc = exports.StartSkyquill(printer, jobId);
  if (rc != skyquill::kSuccess) {
    Failed("StartSkyquill", rc);
  } else {
    std::cout << "ok\n      job " << jobId << std::endl;

    Step(3, "Uploading and printing the file (SkyquillDataUpload)");
    const SkyquillJob job{jobId, options.jobReq, options.jobStatus};
    std::string taskId;
    const auto begin = std::chrono::steady_clock::now();
    rc = exports.SkyquillDataUpload(data.data(), data.size(), options.productId,
                                    options.deviceId, job, taskId);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - begin;
    if (rc != skyquill::kSuccess) {
      Failed("SkyquillDataUpload", rc);
    } else {
      std::cout << "ok\n      task " << taskId << std::endl;
      if (options.timing) {
        std::cout << "      upload-seconds " << took.count() << std::endl;
      }
      status = 0;
      Step(4, "Cancelling the task (CancelSkyquill)");
      if (!options.cancel) {
        std::cout << "skipped (no --cancel)" << std::endl;
      } else if ((rc = exports.CancelSkyquill(taskId)) != skyquill::kSuccess) {
        Failed("CancelSkyquill", rc);
        status = 1;
      } else {
        std::cout << "ok" << std::endl;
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
  if (parsed != 0) {
    return parsed == 1 ? 0 : 2;
  }
  std::vector<uint8_t> data;
  if (!ReadWholeFile(options.file, data)) {
    std::cerr << "skyquill-print: cannot read " << options.file << ": "
              << std::strerror(errno) << "\n";
    return 2;
  }
  std::cout << "Printing " << options.file << " (" << data.size()
            << " bytes) on product " << options.productId << ", device "
            << options.deviceId << std::endl;

  std::string error;
  const std::unique_ptr<skyquill::host::LoadedSkyquill> library =
      skyquill::host::LoadedSkyquill::LoadBesideExecutable(error);
  if (!library) {
    std::cerr << "skyquill-print: " << error
              << "; run the copy in the installation folder\n";
    return 1;
  }
  return Print(library->Exports(), options, data);
}
