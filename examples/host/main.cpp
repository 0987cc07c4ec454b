// SPDX-License-Identifier: Apache-2.0
// A minimal printer-management host: prints one file through Skyquill with
// the six exported functions in the order a host calls them, and explains
// every result with the header's own texts.
//
// Usage: skyquill-example-host [--cancel] PRODUCT DEVICE FILE
//   PRODUCT  the printer's product identifier (the device list's "prodId")
//   DEVICE   the device's serial number
//   --cancel ask the print cloud to cancel the task once it is uploaded
//
// Like a real host it runs from its installation folder: the account
// service's two libraries lie beside the executable, where InitLumoModule
// looks for them.
#include <skyquill/skyquill.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One line per call: its result code, the code's name and what it means.
bool Explain(const char* call, int32_t code) {
  const skyquill::ResultCodeText* text = skyquill::FindResultCodeText(code);
  std::printf("%s: %d %s: %s\n", call, static_cast<int>(code),
              text ? text->name : "?",
              text ? text->meaning : "a code the library never returns");
  return code == skyquill::kSuccess;
}

int Usage() {
  std::fprintf(stderr,
               "usage: skyquill-example-host [--cancel] PRODUCT DEVICE FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool cancel = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--cancel") == 0) {
    cancel = true;
    first = 2;
  }
  if (argc - first != 3) return Usage();
  const std::string product = argv[first];
  const std::string device = argv[first + 1];
  std::ifstream in(argv[first + 2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[first + 2]);
    return 2;
  }
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());

  // 1. Once per process: bind the account service.
  if (!InitLumoModule()) {
    std::printf("InitLumoModule: false: the account service could not be "
                "bound\n");
    return 1;
  }
  std::printf("InitLumoModule: true\n");
  int status = 1;
  // 2. Per print: sign in when needed and find the device.
  SkyquillPrinter printer;
  printer.printerName = "Example printer";
  printer.productId = product;
  std::string jobId;
  if (Explain("StartSkyquill", StartSkyquill(printer, jobId))) {
    std::printf("job %s\n", jobId.c_str());
    // 3. Upload the file and start printing it.
    SkyquillJob job;
    job.jobId = jobId;
    std::string taskId;
    if (Explain("SkyquillDataUpload",
                SkyquillDataUpload(data.data(), data.size(), product, device,
                                   job, taskId))) {
      std::printf("task %s\n", taskId.c_str());
      status = 0;
      // 4. Only when the user asks for it.
      if (cancel && !Explain("CancelSkyquill", CancelSkyquill(taskId))) {
        status = 1;
      }
    }
    // 5. The job is over, printed or not.
    Explain("StopSkyquill", StopSkyquill(jobId));
  }
  // 6. Once per process, at the end.
  UninitLumoModule();
  std::printf("UninitLumoModule: done\n");
  return status;
}
