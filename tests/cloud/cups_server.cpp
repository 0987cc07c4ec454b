// SPDX-License-Identifier: Apache-2.0
// The test's own cupsd: configuration, a capture device, start and stop.
#include "cups_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "host_process.h"

namespace skyquill::test {
namespace {

using std::chrono::milliseconds;

// A raw queue with a file: device writes nothing: the scheduler runs no
// program for one uncompressed document and only the last program's output
// goes to the file. So the queues get this device instead: a backend that
// copies the job to a file of its own per job.
constexpr char kCaptureBackend[] =
    "#!/bin/sh\n"
    "# Writes each job to <folder of the device URI>/job-<id>.prn.\n"
    "if [ $# -eq 0 ]; then\n"
    "  echo 'direct capture \"Unknown\" \"Job capture\"'\n"
    "  exit 0\n"
    "fi\n"
    "out=\"${DEVICE_URI#capture:}/job-$1.prn\"\n"
    "if [ -n \"$6\" ]; then cat -- \"$6\" >\"$out.part\"; "
    "else cat >\"$out.part\"; fi || exit 1\n"
    "exec mv -f \"$out.part\" \"$out\"\n";

// Searches the folders of PATH first, then the four system folders, so programs in sbin are found
// even when the caller's PATH lacks it. The first executable match wins; no match gives an empty
// string.
std::string FindProgram(const std::string& name) {
  std::string path = "/usr/sbin:/usr/bin:/sbin:/bin";
  if (const char* env = std::getenv("PATH")) path = std::string(env) + ":" + path;
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH means the current folder to a shell; here it is passed over.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Sets the exact mode whatever the umask was. Giving a file to another user needs root, which
// Start checks before the layout begins.
bool Owned(const std::string& path, mode_t mode, uid_t uid, gid_t gid) {
  return ::chmod(path.c_str(), mode) == 0 &&
         ::chown(path.c_str(), uid, gid) == 0;
}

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

}  // namespace

std::string FindCupsd() { return FindProgram("cupsd"); }

CupsServer::CupsServer(int port) : port_(port), dir_("skyquill-cups") {}

// Runs before the members are destroyed, so cupsd has ended before its folder goes.
CupsServer::~CupsServer() { Stop(); }

std::string CupsServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string CupsServer::PrinterUri(const std::string& queue) const {
  return "ipp://" + HostPort() + "/printers/" + queue;
}

std::string CupsServer::OutputDir() const { return dir_ / "output"; }

// Lays out the folder and then writes the two configuration files. The steps are chained through
// ok, so after the first failure the rest are passed over and one message covers them all.
bool CupsServer::WriteConfiguration(std::string* why) {
  const passwd* lp = ::getpwnam("lp");
  const group* lpGroup = ::getgrnam("lp");
  if (!lp || !lpGroup) {
    *why = "no user or group lp";
    return false;
  }
  const std::string& d = dir_.Path();
  // The scheduler drops to lp, which must reach the spool and the output.
  bool ok = Owned(d, 0755, 0, 0);
  // Parents stand before their children, so each folder gets its own mode and owner.
  for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log",
                          "bin", "bin/backend"}) {
    ok = ok && MakeDirs(dir_ / sub) && Owned(dir_ / sub, 0755, 0, 0);
  }
  // The capture backend runs as lp and creates its files here. With mode 0755 only the owner can
  // do that, so the folder belongs to lp.
  ok = ok && MakeDirs(OutputDir()) &&
       Owned(OutputDir(), 0755, lp->pw_uid, lpGroup->gr_gid);
  // ServerBin points into this folder, so the scheduler looks here for its helper programs; the
  // links lead to the installed ones. symlink fails when the name exists, so once the links are
  // made another Start on the same object returns kFailed.
  for (const char* sub : {"daemon", "notifier"}) {
    std::string target = std::string("/usr/lib/cups/") + sub;
    ok = ok && ::symlink(target.c_str(), (dir_ / "bin/" + sub).c_str()) == 0;
  }
  // The ipp backend too, for a queue that forwards to an IPP printer.
  ok = ok && ::symlink("/usr/lib/cups/backend/ipp",
                       (dir_ / "bin/backend/ipp").c_str()) == 0;
  std::string backend = dir_ / "bin/backend/capture";
  // CUPS wants its backends owned by root. One that everybody may execute is run as lp and not as
  // root.
  ok = ok && WriteFileBytes(backend, kCaptureBackend) &&
       Owned(backend, 0755, 0, 0);
  if (!ok) {
    *why = "cannot lay out the spooler's folder " + d;
    return false;
  }
  // The policy lets any client do any operation without a password, which lpadmin needs here.
  // JobPrivateValues none keeps job names and user names visible to JobAttributes. MaxLogSize 0
  // turns log rotation off, so ErrorLog finds everything in one file.
  std::string conf =
      "Listen " + HostPort() +
      "\n"
      "Browsing Off\n"
      "LogLevel info\n"
      "DefaultAuthType None\n"
      "WebInterface No\n"
      "MaxLogSize 0\n"
      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      "<Policy default>\n"
      "  JobPrivateAccess all\n  JobPrivateValues none\n"
      "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
      "  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
      "</Policy>\n";
  // Spool, cache, state and logs all stay inside the temporary folder; only DataDir is the
  // installed one.
  std::string files = "ServerRoot " + d + "\nRequestRoot " + (dir_ / "spool") +
                      "\nTempDir " + (dir_ / "spool/tmp") + "\nCacheDir " +
                      (dir_ / "cache") + "\nStateDir " + (dir_ / "state") +
                      "\nServerBin " + (dir_ / "bin") +
                      "\nDataDir /usr/share/cups\nAccessLog " +
                      (dir_ / "log/access_log") + "\nErrorLog " +
                      (dir_ / "log/error_log") + "\nPageLog " +
                      (dir_ / "log/page_log") +
                      "\nUser lp\nGroup lp\nSystemGroup root\n";
  if (!WriteFileBytes(dir_ / "cupsd.conf", conf) ||
      !WriteFileBytes(dir_ / "cups-files.conf", files)) {
    *why = "cannot write the spooler's configuration";
    return false;
  }
  return true;
}

// Returns kUnavailable before anything is written, so a caller can skip. From the layout on, each
// failure is kFailed. On kYes the scheduler already accepts connections.
CupsServer::Started CupsServer::Start(std::string* why) {
  std::string cupsd = FindCupsd();
  if (cupsd.empty()) {
    *why = "no cupsd on this machine (scripts/install-deps installs "
           "cups-daemon)";
    return Started::kUnavailable;
  }
  if (::geteuid() != 0) {
    *why = "cupsd must start as root to drop to user lp";
    return Started::kUnavailable;
  }
  if (dir_.Path().empty() || !WriteConfiguration(why)) return Started::kFailed;
  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and waitpid and kill reach
  // it. argv points into these strings, which must stay unchanged until the fork.
  std::vector<std::string> argText{cupsd, "-f", "-c", dir_ / "cupsd.conf",
                                   "-s", dir_ / "cups-files.conf"};
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string outPath = dir_ / "log/cupsd.out";
  pid_ = ::fork();
  // The child gets a session of its own, so a Ctrl-C at the terminal does not reach cupsd and its
  // parent decides when it stops.
  if (pid_ == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::setsid();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    *why = "cannot fork cupsd";
    return Started::kFailed;
  }
  if (!WaitUntilListening(why)) {
    // Ends a cupsd that runs but never listened. If it had exited by itself, pid_ is already -1
    // and this does nothing.
    Stop();
    return Started::kFailed;
  }
  return Started::kYes;
}

bool CupsServer::WaitUntilListening(std::string* why) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Checked before each connection attempt, so a cupsd that dies on a bad configuration is
    // reported at once with its output and log, not after 30 s.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *why = "cupsd exited: " + ReadFileBytes(dir_ / "log/cupsd.out") +
             ErrorLog();
      return false;
    }
    if (Listening(port_)) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  *why = "cupsd did not listen on " + HostPort() + " within 30 s";
  return false;
}

// Can be called again: pid_ is -1 after the first call, so the destructor does nothing after an
// explicit Stop.
void CupsServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // Zero means still running. After 10 s the scheduler is killed, and a blocking waitpid then
  // reaps it so that no zombie is left.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  pid_ = -1;
}

bool CupsServer::Command(const std::string& program,
                         std::vector<std::string> args, std::string* out) {
  std::string path = FindProgram(program);
  if (path.empty()) {
    *out = program + " is not installed (cups-client)";
    return false;
  }
  // Put first because the CUPS commands handle their options in order, and the server must be
  // known before an option that contacts it.
  args.insert(args.begin(), {"-h", HostPort()});
  HostResult r = RunProgram(path, args, {}, std::chrono::seconds(60));
  *out = r.exitCode == 0 ? r.out : program + ": " + r.err + r.out;
  return r.exitCode == 0;
}

// No driver is named, which makes the queue raw: the job's bytes reach the device unfiltered.
// Command fills *why on success too, with lpadmin's standard output, so only the return value
// tells whether it worked.
bool CupsServer::AddQueue(const std::string& name, std::string* why,
                          const std::vector<std::string>& options) {
  // The place of -E matters to lpadmin: after -p it enables the queue and accepts jobs, before -p
  // it asks for encryption.
  std::vector<std::string> args{"-p", name, "-E", "-v",
                                "capture:" + OutputDir()};
  args.insert(args.end(), options.begin(), options.end());
  return Command("lpadmin", args, why);
}

// The backend writes to a .part file and renames it at the end, so a file under the final name is
// complete. Job 7 is read from job-7.prn.
std::string CupsServer::JobOutput(int jobId) const {
  return ReadFileBytes(OutputDir() + "/job-" + std::to_string(jobId) + ".prn");
}

std::map<std::string, std::string> CupsServer::JobAttributes(int jobId) const {
  std::map<std::string, std::string> out;
  // Gives up connecting after 10000 ms. The unique_ptr closes the connection on every return.
  std::unique_ptr<http_t, decltype(&httpClose)> http(
      httpConnect2("127.0.0.1", port_, nullptr, AF_INET,
                   HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr),
      &httpClose);
  if (!http) return out;
  // Held as a plain pointer because cupsDoRequest frees the request, whether or not it succeeds;
  // deleting it here would free it twice.
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  std::string uri = "ipp://" + HostPort() + "/jobs/" + std::to_string(jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
               "requesting-user-name", nullptr, "root");
  std::unique_ptr<ipp_t, decltype(&ippDelete)> response(
      cupsDoRequest(http.get(), request, "/jobs/"), &ippDelete);
  if (!response) return out;
  for (const char* name : {"job-name", "job-originating-user-name"}) {
    // A missing attribute gives a null pointer through both calls, and its name is then left out
    // of the map.
    const char* value = ippGetString(
        ippFindAttribute(response.get(), name, IPP_TAG_NAME), 0, nullptr);
    if (value) out[name] = value;
  }
  ipp_attribute_t* state =
      ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
  if (state) {
    // job-state travels as a number; IPP's 9 becomes "completed", for example.
    const char* keyword = ippEnumString("job-state", ippGetInteger(state, 0));
    if (keyword) out["job-state"] = keyword;
  }
  return out;
}

std::string CupsServer::ErrorLog() const {
  return ReadFileBytes(dir_ / "log/error_log");
}

}  // namespace skyquill::test
