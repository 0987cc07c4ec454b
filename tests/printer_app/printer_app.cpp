// SPDX-License-Identifier: Apache-2.0
// The printer application's server as a child of the test, and the IPP
// requests the tests make to it.
#include "printer_app.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <cups/raster.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "build_paths.h"

// Starts the printer application as a child process, talks to it over IPP on the loopback address
// and stops it again. Start() builds the installation, launches the server with its files in a
// test folder and waits until it can be reached; after that, Run() issues subcommands, while
// Submit(), Job(), Cancel() and Printer() each open a connection of their own. The process id is
// the state that links Start() and Stop(). Log() and SpoolFiles() read what the server leaves on
// disk. Two functions at the end write and read PWG raster data in memory.
extern char** environ;

namespace skyquill::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Tries a TCP connection to the loopback address and closes it at once. It shows that some process
// accepts on the port, not which one.
bool Listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                      sizeof address) == 0;
  ::close(fd);
  return ok;
}

using Http = std::unique_ptr<http_t, decltype(&httpClose)>;
using Ipp = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// A failed connection gives a null pointer, for which unique_ptr does not call httpClose, so
// callers just test the result. The attempt is given up after 30000 ms.
Http Connect() {
  return Http(httpConnect2("127.0.0.1", PrinterApp::kPort, nullptr, AF_INET,
                           HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr),
              &httpClose);
}

// Used both as the HTTP path of a request and as the end of the printer-uri attribute, so the two
// always agree.
std::string Resource(const std::string& printer) {
  return "/ipp/print/" + printer;
}

// IPP_TAG_ZERO matches an attribute of any type. A missing attribute gives an empty list, and
// values that are not strings are left out.
std::vector<std::string> Strings(ipp_t* response, const char* name) {
  std::vector<std::string> out;
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  for (int i = 0; attr && i < ippGetCount(attr); ++i) {
    const char* value = ippGetString(attr, i, nullptr);
    if (value) out.push_back(value);
  }
  return out;
}

std::string FirstString(ipp_t* response, const char* name) {
  std::vector<std::string> values = Strings(response, name);
  return values.empty() ? std::string() : values[0];
}

// Turns the number of an IPP enum into its keyword, such as job-state 9 into "completed", so that
// tests can compare words. A missing attribute gives an empty string.
std::string EnumKeyword(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ENUM);
  if (!attr) return {};
  const char* keyword = ippEnumString(name, ippGetInteger(attr, 0));
  return keyword ? keyword : "";
}

}  // namespace

// Compares whole keywords, so a reason that merely starts with the text does not count.
bool IppJob::HasReason(const std::string& reason) const {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

// Nothing is built or started yet; Start() does both. Until then options_ can still be filled.
PrinterApp::PrinterApp(TestCloud& cloud)
    : cloud_(cloud), dir_("skyquill-printer-app") {
  InstallationOptions options = DefaultInstallationOptions(cloud);
  options.hostProgram = BinDir() + "/skyquill-printer-app";
  installation_ = std::make_unique<Installation>(options);
}

// Also covers a test that already called Stop(), because Stop() returns at once when no process is
// recorded.
PrinterApp::~PrinterApp() { Stop(); }

::testing::AssertionResult PrinterApp::Start() {
  if (::testing::AssertionResult built = installation_->Build(); !built) {
    return built;
  }
  // The folder has to exist before the server starts, since its control socket is created there.
  MakeDirs(dir_ / "run");
  std::map<std::string, std::string> env = installation_->HostEnv();
  // PAPPL puts its control socket in TMPDIR (an ordinary user) or
  // SNAP_COMMON (root); both point into the test's folder.
  env["TMPDIR"] = dir_ / "run";
  env["SNAP_COMMON"] = dir_ / "run";
  std::map<std::string, std::string> options = {
      {"server-port", std::to_string(kPort)},
      {"listen-hostname", "127.0.0.1"},
      {"spool-directory", SpoolDir()},
      {"state-file", dir_ / "app.state"},
      {"log-file", dir_ / "app.log"},
      {"log-level", "info"},
  };
  // Applied last, so a test's own option replaces the default of the same name.
  for (const auto& [name, value] : options_) options[name] = value;
  std::vector<std::string> args{installation_->ExePath(), "server"};
  for (const auto& [name, value] : options) {
    args.push_back("-o");
    args.push_back(name + "=" + value);
  }
  std::vector<std::string> envText;
  // Entries of the test's environment are inherited unless env sets the same name, so that no
  // variable appears twice with different values.
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    if (!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  // These arrays hold pointers into args and envText, so neither may change until execve() has
  // run. Each array must end in a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out = dir_ / "server.out";
  pid_ = ::fork();
  // The child sends standard output and error to a file, which the parent quotes if the server
  // exits early.
  if (pid_ == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // Uses _exit() so that the child does not run the test program's exit handlers or flush its
    // copied output buffers. Code 126 stands for a failed chdir and 127 for a failed execve.
    if (::chdir(installation_->Dir().c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid_ < 0) return ::testing::AssertionFailure() << "cannot fork";
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child runs. Once it returns the id, the child has
    // been reaped and the number may be reused, so pid_ is cleared to keep Stop() from signalling
    // another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return ::testing::AssertionFailure()
             << "the server exited: " << ReadFileBytes(out) << Log();
    }
    // The port alone is not enough: the subcommands started by Run() use the control socket, and
    // another process could be listening on the port.
    if (Listening(kPort) && FileExists(dir_ / "run/skyquill-printer-app.sock")) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  // pid_ stays set after a timeout, so Stop() or the destructor still ends the server.
  return ::testing::AssertionFailure() << "the server did not listen";
}

// Asks the server to end with SIGTERM and polls every 10 ms for up to 30 seconds before it falls
// back to SIGKILL. It returns the exit code, or -1 if no server was running, it had to be killed,
// or it ended by a signal.
int PrinterApp::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a subcommand as a separate process. It needs the same TMPDIR and SNAP_COMMON as the server,
// or it would look for the control socket in another place.
HostResult PrinterApp::Run(const std::vector<std::string>& args) const {
  std::map<std::string, std::string> env = installation_->HostEnv();
  env["TMPDIR"] = dir_ / "run";
  env["SNAP_COMMON"] = dir_ / "run";
  return RunProgram(installation_->ExePath(), args, env,
                    std::chrono::seconds(60), installation_->Dir());
}

::testing::AssertionResult PrinterApp::AddPrinter(
    const std::string& name, const std::string& deviceUri) const {
  HostResult r = Run({"add", "-d", name, "-v", deviceUri, "-m", "skyquill"});
  if (r.exitCode != 0) {
    return ::testing::AssertionFailure()
           << "add " << name << ": " << r.out << r.err;
  }
  return ::testing::AssertionSuccess();
}

std::string PrinterApp::Origin() const {
  return "http://127.0.0.1:" + std::to_string(kPort);
}

std::string PrinterApp::PrinterUri(const std::string& printer) const {
  return "ipp://127.0.0.1:" + std::to_string(kPort) + Resource(printer);
}

// Sends a Print-Job request and returns the job id, or 0 on failure. When the connection or the
// request fails, the reason goes to *why, which the caller may leave null.
int PrinterApp::Submit(const std::string& printer, const std::string& bytes,
                       const JobRequest& job, std::string* why) const {
  std::string ignored;
  if (!why) why = &ignored;
  Http http = Connect();
  if (!http) {
    *why = "cannot connect";
    return 0;
  }
  // The request is a bare pointer because cupsDoFileRequest() frees it; deleting it here as well
  // would free it twice. The response belongs to the caller and is therefore wrapped.
  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  const std::string uri = PrinterUri(printer);
  // IPP wants the target URI right after the charset and language, which ippNewRequest() has
  // already added, so this attribute comes before the others.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
               nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
               "requesting-user-name", nullptr, job.user.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
               job.name.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
               "document-format", nullptr, job.format.c_str());
  // A single copy is left out, so an ordinary job carries no copies attribute. It belongs to the
  // job group, which has to follow the operation attributes.
  if (job.copies != 1) {
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies",
                  job.copies);
  }
  const std::string resource = Resource(printer);
  // CUPS takes the document as a file name, so the bytes go through a file of their own. The
  // counter keeps the names of successive submissions apart.
  const std::string file = dir_ / ("submit-" + std::to_string(++submitted_));
  WriteFileBytes(file, bytes);
  Ipp response(
      cupsDoFileRequest(http.get(), request, resource.c_str(), file.c_str()),
      &ippDelete);
  ::unlink(file.c_str());
  // Codes up to IPP_STATUS_OK_CONFLICTING are successes, including those where the server ignored
  // or replaced an attribute, so such a job counts as accepted.
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_CONFLICTING) {
    *why = cupsLastErrorString();
    return 0;
  }
  ipp_attribute_t* id =
      ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  return id ? ippGetInteger(id, 0) : 0;
}

// Asks for the job's present attributes. Without a connection or a response the job keeps its
// default values; an answer that lacks the attributes sets the id but leaves the texts empty.
IppJob PrinterApp::Job(const std::string& printer, int jobId) const {
  IppJob job;
  Http http = Connect();
  if (!http) return job;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = PrinterUri(printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
               nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  Ipp response(cupsDoRequest(http.get(), request, Resource(printer).c_str()),
               &ippDelete);
  if (!response) return job;
  job.id = jobId;
  job.state = EnumKeyword(response.get(), "job-state");
  job.reasons = Strings(response.get(), "job-state-reasons");
  job.message = FirstString(response.get(), "job-state-message");
  job.name = FirstString(response.get(), "job-name");
  job.user = FirstString(response.get(), "job-originating-user-name");
  return job;
}

// Polls every 50 ms until the job is completed, canceled or aborted. The first query is made even
// with a timeout of zero, and after a timeout *job holds the last reading, which helps in a
// failure message. The pointer must not be null.
bool PrinterApp::WaitForJobEnd(const std::string& printer, int jobId,
                               IppJob* job,
                               std::chrono::milliseconds timeout) const {
  const auto deadline = steady_clock::now() + timeout;
  do {
    *job = Job(printer, jobId);
    if (job->state == "completed" || job->state == "canceled" ||
        job->state == "aborted") {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(50));
  } while (steady_clock::now() < deadline);
  return false;
}

// True means that the server accepted the request. The job may still take a while to end, so
// follow up with WaitForJobEnd() where the final state matters.
bool PrinterApp::Cancel(const std::string& printer, int jobId) const {
  Http http = Connect();
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  const std::string uri = PrinterUri(printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
               nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
               "requesting-user-name", nullptr, "tester");
  Ipp response(cupsDoRequest(http.get(), request, Resource(printer).c_str()),
               &ippDelete);
  return response &&
         ippGetStatusCode(response.get()) <= IPP_STATUS_OK_CONFLICTING;
}

IppPrinter PrinterApp::Printer(const std::string& printer) const {
  IppPrinter out;
  Http http = Connect();
  if (!http) return out;
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = PrinterUri(printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
               nullptr, uri.c_str());
  Ipp response(cupsDoRequest(http.get(), request, Resource(printer).c_str()),
               &ippDelete);
  if (!response) return out;
  out.state = EnumKeyword(response.get(), "printer-state");
  out.reasons = Strings(response.get(), "printer-state-reasons");
  ipp_attribute_t* upTime =
      ippFindAttribute(response.get(), "printer-up-time", IPP_TAG_INTEGER);
  // Without the attribute, upTime keeps its default value.
  if (upTime) out.upTime = ippGetInteger(upTime, 0);
  return out;
}

// The rotated part comes first, which keeps the text in the order it was written. The path is the
// default from Start(), so a log-file set through options_ would not be read here.
std::string PrinterApp::Log() const {
  // PAPPL rotates its log at 1 MiB into app.log.O.
  return ReadFileBytes(dir_ / "app.log.O") + ReadFileBytes(dir_ / "app.log");
}

std::string PrinterApp::SpoolDir() const { return dir_ / "spool"; }

// Walks the spool folder with a list of pending directories instead of recursion and maps the full
// path of each regular file to its contents.
std::map<std::string, std::string> PrinterApp::SpoolFiles() const {
  std::map<std::string, std::string> files;
  std::vector<std::string> pending{SpoolDir()};
  while (!pending.empty()) {
    std::string dir = pending.back();
    pending.pop_back();
    struct CloseDir {
      void operator()(DIR* d) const { closedir(d); }
    };
    std::unique_ptr<DIR, CloseDir> d(opendir(dir.c_str()));
    // A directory that is missing or cannot be opened is skipped, so the result is simply empty
    // before the server has created its spool.
    if (!d) continue;
    while (dirent* entry = readdir(d.get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      struct stat st {};
      // lstat() does not follow symbolic links, so links are neither read nor entered and cannot
      // lead the walk in a circle. An entry that vanished since readdir() is passed over, as the
      // server may be deleting files meanwhile.
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        files[path] = ReadFileBytes(path);
      }
    }
  }
  return files;
}

namespace {

// The write callback for CUPS raster streams; the context is the std::string that collects the
// data. Returning the full size tells CUPS that everything was taken.
ssize_t AppendBytes(void* context, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(context)->append(
      reinterpret_cast<char*>(buffer), size);
  return static_cast<ssize_t>(size);
}

// Points to the caller's bytes without owning them, so they must outlive the raster stream that
// reads through it.
struct ReadCursor {
  const std::string* bytes;
  size_t offset = 0;
};

// The read callback: it hands out at most what is left and returns 0 at the end. With 10 bytes, an
// offset of 8 and a request for 4, it gives 2 and then 0. The offset never passes the size, so the
// subtraction cannot wrap around.
ssize_t ReadBytes(void* context, unsigned char* buffer, size_t size) {
  auto* cursor = static_cast<ReadCursor*>(context);
  size_t n = std::min(size, cursor->bytes->size() - cursor->offset);
  std::memcpy(buffer, cursor->bytes->data() + cursor->offset, n);
  cursor->offset += n;
  return static_cast<ssize_t>(n);
}

}  // namespace

// Builds a PWG raster document of the given number of pages with a predictable pixel pattern. It
// returns an empty string if the stream cannot be opened.
std::string MakePwgRaster(int pages, bool color, int width, int height) {
  std::string out;
  cups_raster_t* raster =
      cupsRasterOpenIO(AppendBytes, &out, CUPS_RASTER_WRITE_PWG);
  if (!raster) return {};
  for (int page = 0; page < pages; ++page) {
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_index-4x6_4x6in"),
                            color ? "srgb_8" : "sgray_8", 300, 300,
                            "one-sided", "normal");
    header.cupsWidth = static_cast<unsigned>(width);
    header.cupsHeight = static_cast<unsigned>(height);
    // The size set by cupsRasterInitPWGHeader() for the 4x6 inch medium has just been replaced, so
    // the line length must follow. A width of 8 gives 24 bytes in 24-bit colour and 8 bytes in
    // 8-bit gray.
    header.cupsBytesPerLine = header.cupsWidth * header.cupsBitsPerPixel / 8;
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] =
        static_cast<unsigned>(pages);
    // The header comes before the pixels of its page and promises cupsHeight lines of
    // cupsBytesPerLine bytes, which the loop below delivers.
    cupsRasterWriteHeader2(raster, &header);
    std::string line(header.cupsBytesPerLine, '\0');
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      for (unsigned x = 0; x < header.cupsBytesPerLine; ++x) {
        // The pattern depends on column, line and page, so swapped pages or shifted lines show up.
        // The first byte is 0 on page 0, 50 on page 1 and 100 on page 2.
        line[x] = static_cast<char>((x * 7 + y * 3 + page * 50) % 251);
      }
      cupsRasterWritePixels(raster,
                            reinterpret_cast<unsigned char*>(line.data()),
                            header.cupsBytesPerLine);
    }
  }
  // The stream holds the address of out, so it is closed before the string is returned.
  cupsRasterClose(raster);
  return out;
}

// Decodes raster data into pages with their size, colour space, resolution and pixels. Data that
// cannot be opened as a raster gives an empty list.
std::vector<RasterPage> ReadPwgRaster(const std::string& bytes) {
  std::vector<RasterPage> pages;
  ReadCursor cursor{&bytes};
  cups_raster_t* raster =
      cupsRasterOpenIO(ReadBytes, &cursor, CUPS_RASTER_READ);
  if (!raster) return pages;
  cups_page_header2_t header;
  // Ends when no further header can be read, which happens at the end of the data and on damaged
  // data alike, so callers should check the number of pages.
  while (cupsRasterReadHeader2(raster, &header)) {
    RasterPage page;
    page.width = header.cupsWidth;
    page.height = header.cupsHeight;
    page.bitsPerPixel = header.cupsBitsPerPixel;
    page.colorSpace = header.cupsColorSpace;
    page.resolution[0] = header.HWResolution[0];
    page.resolution[1] = header.HWResolution[1];
    // Multiplies in size_t, so the buffer size is not cut to 32 bits. A colour page of 1200 by
    // 1800 pixels takes 3600 * 1800 = 6480000 bytes.
    page.pixels.resize(size_t{header.cupsBytesPerLine} * header.cupsHeight);
    // Reads the whole page in one call. A short read drops that page and stops, while the complete
    // pages before it are still returned.
    if (cupsRasterReadPixels(
            raster, reinterpret_cast<unsigned char*>(page.pixels.data()),
            static_cast<unsigned>(page.pixels.size())) != page.pixels.size()) {
      break;
    }
    pages.push_back(std::move(page));
  }
  cupsRasterClose(raster);
  return pages;
}

}  // namespace skyquill::test
