// SPDX-License-Identifier: Apache-2.0
// skyquill-printer-app: the cloud printer as an IPP Everywhere printer. A
// PAPPL printer application whose printers are cloud printers
// (skyquill://PRODUCT-ID/DEVICE-ID) and whose driver hands each job to the
// library, as the desktop host would. PAPPL's main loop gives the
// subcommands (server, add, printers, submit, jobs, cancel, status,
// shutdown, ...), the IPP service and the web interface.
#include <pappl/pappl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "cloud_session.h"
#include "printer_driver.h"

namespace {

using skyquill::printer_app::CloudSession;

// Runs the printer application: main checks a device URI given on the command line, registers the
// device scheme and hands over to PAPPL's main loop, which calls MakeSystem when a server is to
// run. MakeSystem turns the -o options into a configured system, opening the shared CloudSession
// before the system exists and loading saved printers only after the drivers and filters are in
// place. When the main loop returns, main closes the session, and the loop's status becomes the
// exit code.
constexpr char kName[] = "skyquill-printer-app";
constexpr int kDefaultPort = 8631;
constexpr char kFooter[] =
    "Prints through the Skyquill cloud with the desktop host's sign-in and "
    "terms of use.";

// An option given with an empty value counts as not given, so "-o server-port=" yields the
// fallback.
std::string Option(const char* name, int numOptions, cups_option_t* options,
                   const std::string& fallback) {
  const char* value = cupsGetOption(name, numOptions, options);
  return value && *value ? value : fallback;
}

// Unset and empty come out the same, which lets callers test with empty() alone.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A folder of the user's own: never a system one, so that no root is
// needed and no other user's spool is touched.
std::string DefaultSpoolDirectory() {
  std::string runtime = Environment("XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/" + kName;
  // The temporary folder is shared between users, so the user id goes into the name, as in
  // /tmp/skyquill-printer-app-1000. The runtime folder above belongs to one user and needs none.
  std::string tmp = Environment("TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  return tmp + "/" + kName + "-" + std::to_string(::getuid());
}

std::string DefaultStateFile() {
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() && !Environment("HOME").empty()) {
    config = Environment("HOME") + "/.config";
  }
  // With neither variable set there is no place for the file; MakeSystem takes the empty name to
  // mean that state is neither loaded nor saved.
  if (config.empty()) return {};
  ::mkdir(config.c_str(), 0700);
  return config + "/" + kName + ".state";
}

// PAPPL calls this when the configuration is to be saved; `data` is the path buffer that
// MakeSystem registered.
bool SaveState(pappl_system_t* system, void* data) {
  return papplSystemSaveState(system, static_cast<const char*>(data));
}

int ParseInt(const std::string& text, int fallback, int low, int high) {
  char* end = nullptr;
  // strtol reports overflow only through errno and does not reset it on success, so an old value
  // would make a good number look bad.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "30s" stops at the "s" and gives the fallback. The range is
  // checked while the value is still a long, so the cast below cannot truncate it.
  if (text.empty() || errno != 0 || *end != '\0' || value < low ||
      value > high) {
    return fallback;
  }
  return static_cast<int>(value);
}

// Any other name, "info" included, gives the info level instead of an error.
pappl_loglevel_t LogLevel(const std::string& name) {
  if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (name == "warn") return PAPPL_LOGLEVEL_WARN;
  if (name == "error") return PAPPL_LOGLEVEL_ERROR;
  if (name == "fatal") return PAPPL_LOGLEVEL_FATAL;
  return PAPPL_LOGLEVEL_INFO;
}

// The server's system, from the -o options of `server`.
pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void*) {
  const std::string portText =
      Option("server-port", numOptions, options, std::to_string(kDefaultPort));
  // The fallback -1 lies outside the permitted range and so marks a bad port, which ends the start
  // with a message. The retry options below quietly take their defaults instead.
  const int port = ParseInt(portText, -1, 1, 65535);
  if (port < 0) {
    std::fprintf(stderr, "%s: server-port must be 1 to 65535, not '%s'.\n",
                 kName, portText.c_str());
    return nullptr;
  }
  const std::string spool =
      Option("spool-directory", numOptions, options, DefaultSpoolDirectory());
  // A folder left by an earlier run is used again. mkdir makes only the last component, so a
  // missing parent ends the start here.
  if (::mkdir(spool.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot make the spool directory %s: %s\n", kName,
                 spool.c_str(), std::strerror(errno));
    return nullptr;
  }
  const std::string logFile = Option("log-file", numOptions, options, "-");
  const pappl_loglevel_t level =
      LogLevel(Option("log-level", numOptions, options, "info"));

  std::string error;
  // Done before the system is created, so a failure can return at once with nothing to delete.
  if (!CloudSession::Instance().Open(error)) {
    std::fprintf(stderr,
                 "%s: %s; run the copy in a host installation folder (see "
                 "skyquill-printer-app(1)).\n",
                 kName, error.c_str());
    return nullptr;
  }
  skyquill::printer_app::RetryPolicy retry;
  // Milliseconds, from 0 (no wait between attempts) to one hour. Anything outside, such as
  // 4000000, becomes 30000 and is not cut to the limit.
  retry.interval = std::chrono::milliseconds(ParseInt(
      Option("retry-interval-ms", numOptions, options, "30000"), 30000, 0,
      3600000));
  retry.attempts = ParseInt(Option("retry-attempts", numOptions, options, "120"),
                            120, 1, 100000);
  // SetRetryPolicy takes no lock, so it has to be called before jobs can run; here the system does
  // not exist yet.
  CloudSession::Instance().SetRetryPolicy(retry);

  pappl_system_t* system = papplSystemCreate(
      static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE |
                                    PAPPL_SOPTIONS_WEB_INTERFACE |
                                    PAPPL_SOPTIONS_WEB_LOG |
                                    PAPPL_SOPTIONS_NO_TLS),
      "Skyquill Printer Application", port, "_print,_universal",
      spool.c_str(), logFile.c_str(), level, nullptr, false);
  if (system == nullptr) return nullptr;
  const std::string listen =
      Option("listen-hostname", numOptions, options, "localhost");
  // A null host name makes PAPPL listen on every address, which is what "*" asks for. The default,
  // localhost, accepts connections from this machine only.
  if (!papplSystemAddListeners(system,
                               listen == "*" ? nullptr : listen.c_str())) {
    std::fprintf(stderr, "%s: cannot listen on %s port %d.\n", kName,
                 listen.c_str(), port);
    papplSystemDelete(system);
    return nullptr;
  }
  // Static, because the system goes on using the driver list after this function has returned.
  static pappl_pr_driver_t drivers[] = {
      {skyquill::printer_app::kDriverName,
       skyquill::printer_app::kDriverDescription, nullptr, nullptr}};
  // Must come before the state is loaded below: PAPPL recreates each saved printer through
  // SetUpDriver, which has to be known by then.
  papplSystemSetPrinterDrivers(system, 1, drivers, nullptr,
                               skyquill::printer_app::OnPrinterCreated,
                               skyquill::printer_app::SetUpDriver, nullptr);
  skyquill::printer_app::AddPassThroughFilters(system);
  papplSystemSetMIMECallback(system, skyquill::printer_app::DetectFormat,
                             nullptr);
  papplSystemSetFooterHTML(system, kFooter);
  // An unbound session does not stop the server. The printers and the web interface still come up,
  // and the log says why jobs fail.
  if (!CloudSession::Instance().Bound()) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR,
             "InitLumoModule returned false: the account service could not be "
             "bound; every job will stop its printer.");
  }

  // Static for the same reason as the drivers: the save callback holds a pointer into this string
  // and reads it for as long as the system runs.
  static std::string stateFile;
  stateFile = Option("state-file", numOptions, options, DefaultStateFile());
  if (!stateFile.empty()) {
    // On a first run there is no file yet, so loading is skipped, but the callback is still set
    // and a later save can create it.
    if (::access(stateFile.c_str(), R_OK) == 0) {
      papplSystemLoadState(system, stateFile.c_str());
    }
    papplSystemSetSaveCallback(system, SaveState, stateFile.data());
  }
  return system;
}

// `add` and `modify` hand the device URI to the server, which can only say
// that the driver refused it; the reason is told here, before that.
int CheckDeviceUriArgument(int argc, char* argv[]) {
  // Starts at 2, past the program name and the subcommand.
  for (int i = 2; i < argc; ++i) {
    std::string uri;
    // Both spellings are taken, "-v URI" and "-vURI". A lone "-v" at the end matches neither
    // branch and is left to PAPPL's own option parsing.
    if (std::strcmp(argv[i], "-v") == 0 && i + 1 < argc) {
      uri = argv[i + 1];
    } else if (std::strncmp(argv[i], "-v", 2) == 0 && argv[i][2] != '\0') {
      uri = argv[i] + 2;
    } else {
      continue;
    }
    skyquill::printer_app::CloudPrinterAddress address;
    std::string why;
    if (!skyquill::printer_app::ParseDeviceUri(uri, address, why)) {
      std::fprintf(stderr, "%s: bad device URI '%s': %s.\n", kName,
                   uri.c_str(), why.c_str());
      // Becomes the exit status of the process, since main returns any non-zero result before
      // PAPPL is started.
      return 2;
    }
  }
  return 0;
}

// The arguments at the end follow the placeholders in order: the program name opens each command
// line, with the port after the second and the driver name after the third. A new line in the text
// needs its argument at the same place.
void Usage(void*) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILES]\n"
      "\n"
      "The cloud printer as an IPP Everywhere printer. Run it from a host\n"
      "installation folder: the library reads its configuration there.\n"
      "\n"
      "  %s server [-o server-port=%d] [-o listen-hostname=localhost|*]\n"
      "  %s add -d NAME -v skyquill://PRODUCT-ID/DEVICE-ID -m %s\n"
      "  %s printers | jobs | status | shutdown\n"
      "  %s submit [-d NAME] FILE\n"
      "  %s cancel [-d NAME] -j JOB-ID\n"
      "\n"
      "See skyquill-printer-app(1) for every option.\n",
      kName, kName, kDefaultPort, kName, skyquill::printer_app::kDriverName,
      kName, kName, kName);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && (std::strcmp(argv[1], "add") == 0 ||
                   std::strcmp(argv[1], "modify") == 0)) {
    if (int status = CheckDeviceUriArgument(argc, argv)) return status;
  }
  skyquill::printer_app::RegisterDeviceScheme();
  static pappl_pr_driver_t drivers[] = {
      {skyquill::printer_app::kDriverName,
       skyquill::printer_app::kDriverDescription, nullptr, nullptr}};
  // MakeSystem is passed as the system callback, so subcommands that only talk to a running server
  // do not load the library themselves.
  const int status = papplMainloop(
      argc, argv, SKYQUILL_PRINTER_APP_VERSION, kFooter, 1, drivers, nullptr,
      skyquill::printer_app::SetUpDriver, nullptr, nullptr, MakeSystem, Usage,
      nullptr);
  // Reached after every subcommand, even one for which MakeSystem never opened the session. After
  // a server run it waits for prints still in progress before the process ends.
  CloudSession::Instance().Close();
  return status;
}
