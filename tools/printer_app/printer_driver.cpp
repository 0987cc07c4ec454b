// SPDX-License-Identifier: Apache-2.0
// PDF, JPEG, PNG and the cloud's own format reach the cloud byte for byte:
// the print service converts them itself. PAPPL streams PWG and Apple
// raster to a driver line by line and never spools it, so those pages are
// written out again as one PWG Raster stream (same page headers, same
// pixels) and that stream is sent.
#include "printer_driver.h"

#include <cups/raster.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud_session.h"
#include "device_uri.h"

namespace skyquill::printer_app {
namespace {

// The formats passed through; each reaches the driver as its spool file.
constexpr const char* kPassThroughFormats[] = {"application/pdf", "image/jpeg",
                                               "image/png"};

// The job's side of a print: its cancel flag, message and log.
class PapplJobHooks : public JobHooks {
 public:
  explicit PapplJobHooks(pappl_job_t* job) : job_(job) {}

  bool Canceled() override { return papplJobIsCanceled(job_); }
  void Report(const std::string& message) override {
    papplJobSetMessage(job_, "%s", message.c_str());
  }
  bool WaitBeforeRetry(std::chrono::milliseconds wait) override {
    // In small steps, so that a Cancel-Job ends the wait at once.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (Canceled()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !Canceled();
  }
  void Log(bool error, const std::string& message) override {
    papplLogJob(job_, error ? PAPPL_LOGLEVEL_ERROR : PAPPL_LOGLEVEL_INFO,
                "%s", message.c_str());
  }

 private:
  pappl_job_t* job_;
};

int CopiesOf(pappl_job_t* job) {
  ipp_attribute_t* copies = papplJobGetAttribute(job, "copies");
  const int value = copies ? ippGetInteger(copies, 0) : 1;
  return value < 1 ? 1 : value;
}

// Prints `bytes` for `job` through the cloud and sets the job's (and, when
// the user must act, the printer's) state from the outcome.
bool PrintThroughCloud(pappl_job_t* job, pappl_device_t* device,
                       const std::vector<uint8_t>& bytes, int copies) {
  auto* address = static_cast<CloudPrinterAddress*>(papplDeviceGetData(device));
  if (address == nullptr) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The device has no cloud printer.");
    return false;
  }
  pappl_printer_t* printer = papplJobGetPrinter(job);
  PapplJobHooks hooks(job);
  const PrintResult result = CloudSession::Instance().Print(
      *address, papplPrinterGetName(printer), bytes.data(), bytes.size(),
      copies, hooks);
  if (result.canceled) {
    papplJobSetMessage(job, "%s",
                       result.tasks.empty()
                           ? "Cancelled before the document was sent."
                           : "Cancelled; the print cloud was asked to cancel "
                             "the task.");
    return true;
  }
  const JobOutcome& outcome = result.outcome;
  papplJobSetReasons(job, outcome.jobReasons, PAPPL_JREASON_NONE);
  if (outcome.disposition == Disposition::kPrinted) {
    papplJobSetMessage(job, "%s",
                       result.tasks.size() == 1
                           ? "Sent to the print cloud (1 task)."
                           : ("Sent to the print cloud (" +
                              std::to_string(result.tasks.size()) + " tasks).")
                                 .c_str());
    return true;
  }
  papplJobSetMessage(job, "%s", outcome.message.c_str());
  if (outcome.disposition == Disposition::kStopPrinter) {
    papplPrinterPause(printer);
    papplSystemAddEvent(papplPrinterGetSystem(printer), printer, job,
                        PAPPL_EVENT_PRINTER_STOPPED, "%s",
                        outcome.message.c_str());
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Stopped: %s",
                    outcome.message.c_str());
  }
  return false;
}

bool ReadSpoolFile(pappl_job_t* job, std::vector<uint8_t>& bytes) {
  const char* path = papplJobGetFilename(job);
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!in) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot read the spooled document.");
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return !in.bad();
}

bool PassThrough(pappl_job_t* job, pappl_device_t* device, int copies) {
  std::vector<uint8_t> bytes;
  if (!ReadSpoolFile(job, bytes)) return false;
  papplJobSetImpressions(job, 1);
  const bool printed = PrintThroughCloud(job, device, bytes, copies);
  if (printed) papplJobSetImpressionsCompleted(job, 1);
  return printed;
}

bool PassThroughFilter(pappl_job_t* job, pappl_device_t* device, void*) {
  return PassThrough(job, device, CopiesOf(job));
}

bool PrintCloudFormat(pappl_job_t* job, pappl_pr_options_t* options,
                      pappl_device_t* device) {
  return PassThrough(job, device, options->copies);
}

// A raster job's pages, written again as one PWG Raster stream in memory.
struct RasterDocument {
  std::vector<uint8_t> bytes;
  cups_raster_t* raster = nullptr;
};

ssize_t AppendToDocument(void* context, unsigned char* buffer, size_t size) {
  auto* document = static_cast<RasterDocument*>(context);
  document->bytes.insert(document->bytes.end(), buffer, buffer + size);
  return static_cast<ssize_t>(size);
}

RasterDocument* DocumentOf(pappl_job_t* job) {
  return static_cast<RasterDocument*>(papplJobGetData(job));
}

bool StartRasterJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  auto document = std::make_unique<RasterDocument>();
  document->raster = cupsRasterOpenIO(AppendToDocument, document.get(),
                                      CUPS_RASTER_WRITE_PWG);
  if (document->raster == nullptr) return false;
  papplJobSetData(job, document.release());
  return true;
}

bool StartRasterPage(pappl_job_t* job, pappl_pr_options_t* options,
                     pappl_device_t*, unsigned) {
  RasterDocument* document = DocumentOf(job);
  return document && cupsRasterWriteHeader2(document->raster, &options->header);
}

bool WriteRasterLine(pappl_job_t* job, pappl_pr_options_t* options,
                     pappl_device_t*, unsigned, const unsigned char* line) {
  RasterDocument* document = DocumentOf(job);
  return document &&
         cupsRasterWritePixels(document->raster,
                               const_cast<unsigned char*>(line),
                               options->header.cupsBytesPerLine) ==
             options->header.cupsBytesPerLine;
}

bool EndRasterPage(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*,
                   unsigned) {
  return true;
}

bool EndRasterJob(pappl_job_t* job, pappl_pr_options_t* options,
                  pappl_device_t* device) {
  std::unique_ptr<RasterDocument> document(DocumentOf(job));
  papplJobSetData(job, nullptr);
  if (!document) return false;
  cupsRasterClose(document->raster);
  if (papplJobIsCanceled(job)) return true;
  return PrintThroughCloud(job, device, document->bytes, options->copies);
}

// The device: what it opens is the cloud printer's address; nothing is
// written to it, the driver hands each document to the library instead.
bool OpenDevice(pappl_device_t* device, const char* uri, const char*) {
  auto address = std::make_unique<CloudPrinterAddress>();
  std::string why;
  if (!ParseDeviceUri(uri ? uri : "", *address, why)) {
    papplDeviceError(device, "%s", why.c_str());
    return false;
  }
  papplDeviceSetData(device, address.release());
  return true;
}

void CloseDevice(pappl_device_t* device) {
  delete static_cast<CloudPrinterAddress*>(papplDeviceGetData(device));
  papplDeviceSetData(device, nullptr);
}

ssize_t ReadDevice(pappl_device_t*, void*, size_t) { return 0; }

ssize_t WriteDevice(pappl_device_t*, const void*, size_t bytes) {
  return static_cast<ssize_t>(bytes);
}

pappl_preason_t DeviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

void Identify(pappl_printer_t* printer, pappl_identify_actions_t,
              const char* message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s",
                  message && *message ? message : "(no message)");
}

// Cloud printers are added by URI; there is nothing to discover.
bool ListDevices(pappl_device_cb_t, void*, pappl_deverror_cb_t, void*) {
  return false;
}

}  // namespace

void RegisterDeviceScheme() {
  papplDeviceAddScheme(kDeviceScheme, PAPPL_DEVTYPE_CUSTOM_NETWORK,
                       ListDevices, OpenDevice, CloseDevice, ReadDevice,
                       WriteDevice, DeviceStatus, nullptr);
}

bool SetUpDriver(pappl_system_t* system, const char* driverName,
                 const char* deviceUri, const char*,
                 pappl_pr_driver_data_t* d, ipp_t** driverAttrs, void*) {
  if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s'; the only one "
             "is '%s'.", driverName ? driverName : "", kDriverName);
    return false;
  }
  CloudPrinterAddress address;
  std::string why;
  if (!ParseDeviceUri(deviceUri ? deviceUri : "", address, why)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused device URI: %s.",
             why.c_str());
    return false;
  }
  d->printfile_cb = PrintCloudFormat;
  d->rstartjob_cb = StartRasterJob;
  d->rstartpage_cb = StartRasterPage;
  d->rwriteline_cb = WriteRasterLine;
  d->rendpage_cb = EndRasterPage;
  d->rendjob_cb = EndRasterJob;
  d->format = kCloudPrintFormat;
  std::snprintf(d->make_and_model, sizeof d->make_and_model,
                "Skyquill Cloud Printer %s", address.productId.c_str());
  d->ppm = 20;
  d->ppm_color = 20;
  d->kind = static_cast<pappl_kind_t>(PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO);
  d->color_supported = static_cast<pappl_color_mode_t>(
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR |
      PAPPL_COLOR_MODE_MONOCHROME);
  d->color_default = PAPPL_COLOR_MODE_AUTO;
  d->content_default = PAPPL_CONTENT_AUTO;
  d->quality_default = IPP_QUALITY_NORMAL;
  d->scaling_default = PAPPL_SCALING_AUTO;
  // Eight bits per colour only: PAPPL hands such pages over with the
  // client's own header, so they are written again exactly as they came.
  d->raster_types = static_cast<pappl_raster_type_t>(
      PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8);
  d->duplex = PAPPL_DUPLEX_NORMAL;
  d->sides_supported = PAPPL_SIDES_ONE_SIDED;
  d->sides_default = PAPPL_SIDES_ONE_SIDED;
  d->num_resolution = 2;
  d->x_resolution[0] = d->y_resolution[0] = 300;
  d->x_resolution[1] = d->y_resolution[1] = 600;
  d->x_default = d->y_default = 300;
  d->left_right = 423;  // 1/6 inch, in hundredths of millimetres
  d->bottom_top = 423;
  static const char* const kMedia[] = {"iso_a4_210x297mm",
                                       "na_letter_8.5x11in",
                                       "na_legal_8.5x14in", "iso_a5_148x210mm",
                                       "na_index-4x6_4x6in"};
  d->num_media = static_cast<int>(std::size(kMedia));
  for (int i = 0; i < d->num_media; ++i) d->media[i] = kMedia[i];
  d->num_source = 1;
  d->source[0] = "auto";
  std::snprintf(d->media_default.size_name, sizeof d->media_default.size_name,
                "%s", "iso_a4_210x297mm");
  d->media_default.size_width = 21000;
  d->media_default.size_length = 29700;
  d->media_default.left_margin = d->media_default.right_margin = d->left_right;
  d->media_default.bottom_margin = d->media_default.top_margin = d->bottom_top;
  std::snprintf(d->media_default.source, sizeof d->media_default.source, "%s",
                "auto");
  std::snprintf(d->media_default.type, sizeof d->media_default.type, "%s",
                "stationery");
  d->media_ready[0] = d->media_default;
  d->num_type = 1;
  d->type[0] = "stationery";
  d->orient_default = IPP_ORIENT_PORTRAIT;
  // A cloud printer has no panel or lamp: "display" shows the message in
  // the printer application's log.
  d->identify_cb = Identify;
  d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

  // What the framework does not fill in: the cloud renders as it sees fit,
  // and no attribute is preferred over another.
  ipp_t* attrs = ippNew();
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-default", nullptr, "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
               "print-rendering-intent-supported", nullptr, "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  *driverAttrs = attrs;
  return true;
}

void OnPrinterCreated(pappl_printer_t* printer, void*) {
  // A finished job's document is not kept for a reprint.
  papplPrinterSetMaxPreservedJobs(printer, 0);
}

void AddPassThroughFilters(pappl_system_t* system) {
  for (const char* format : kPassThroughFormats) {
    papplSystemAddMIMEFilter(system, format, kCloudPrintFormat,
                             PassThroughFilter, nullptr);
  }
}

const char* DetectFormat(const unsigned char* header, size_t size, void*) {
  // A printer-ready stream opens with PJL's universal exit.
  static const char kUel[] = "\x1b%-12345X";
  const size_t length = sizeof kUel - 1;
  if (size >= length && std::memcmp(header, kUel, length) == 0) {
    return kCloudPrintFormat;
  }
  return nullptr;
}

}  // namespace skyquill::printer_app
