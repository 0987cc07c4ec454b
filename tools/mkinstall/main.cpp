// SPDX-License-Identifier: Apache-2.0
// skyquill-mkinstall: lays out a host installation folder and the matching
// local cloud state, for the demo and for trying the library by hand.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "credential_file.h"
#include "default_cloud_state.h"
#include "host_environment.h"
#include "installation_layout.h"
#include "key_source.h"
#include "option_parser.h"
#include "platform/exe_path.h"
#include "platform/secure_wipe.h"
#include "skyquill_build_settings.h"
#include "staged_folder.h"
#include "target_guard.h"
#include "test_pki.h"

namespace {

namespace fs = std::filesystem;
using skyquill::install::kKeyFileVariable;

// main() looks each option up by the name spelled here and reads Operands()[0] without a check of
// its own, so a renamed entry must change there too and the operand has to stay mandatory.
skyquill::tools::ToolCommandLine MkinstallCommandLine() {
  return {
      "skyquill-mkinstall",
      "DIR",
      1,
      1,
      "Lays out a host installation in DIR (the host program, the library, "
      "the host's\nstand-in libraries, configuration, certificates and "
      "encrypted credentials) and\nwrites the local cloud state that matches "
      "it, with fresh random secrets.\nA folder it made before is replaced; "
      "any other non-empty folder only with\n--force; /, a home folder, the "
      "current directory and the folders above them\nnever.",
      {
          {"pki", 0, "PKIDIR",
           "the test PKI to use; made there if not complete", true},
          {"state-out", 0, "FILE", "where to write the cloud state", true},
          {"host", 0, "PROGRAM", "the host program copied in"},
          {"print-output", 0, "DIR", "the cloud's folder for printed files"},
          {"key-file", 0, "KEYFILE", "the credential key (64 hex digits)"},
          {"force", 0, "", "replace DIR even if this tool did not make it",
           false, true},
      },
      "The host defaults to skyquill-testhost beside this tool, else "
      "skyquill-print.\nThe printed files go to DIR/printed unless "
      "--print-output says otherwise.\nThe key comes from --key-file, else "
      "the file named by $" +
          std::string(kKeyFileVariable) + ",\nelse " +
          SKYQUILL_SYSTEM_KEY_FILE +
          "; the tool says which it used.\nThen run skyquill-cloud --state "
          "FILE --pki PKIDIR, and skyquill-print\n--installation DIR (see "
          "skyquill-mkinstall(1)).",
  };
}

// Returns the exit status 1, so main() can stop with a message to stderr in one return statement.
int Fail(const std::string& message) {
  std::cerr << "skyquill-mkinstall: " << message << "\n";
  return 1;
}

// Asks both $HOME and the user database because the two can differ, for instance when HOME is
// overridden for one command. TargetRefusal() checks each entry by itself, so the same folder
// listed twice does no harm, and an empty list only means that no home folder is compared.
std::vector<fs::path> HomeFolders() {
  std::vector<fs::path> homes;
  if (const char* home = std::getenv("HOME"); home && *home) {
    homes.emplace_back(home);
  }
  if (const passwd* entry = ::getpwuid(::getuid());
      entry && entry->pw_dir && *entry->pw_dir) {
    homes.emplace_back(entry->pw_dir);
  }
  return homes;
}

// Empty when the key file is readable and holds a key; else why not.
std::string KeyFileProblem(const std::string& path) {
  credtool::Key key{};
  // Cleared first so that a value left by an earlier call is not reported as the reason this read
  // failed.
  errno = 0;
  const credtool::KeyFileRead read = credtool::ReadKeyFile(path, key);
  // Saved before the wipe and the string building below, either of which may change errno.
  const int saved = errno;
  // Only the verdict is needed here: LayOut() is given the path and not these bytes, so the key is
  // wiped on every outcome before the result is looked at.
  skyquill::platform::SecureWipe(key.data(), key.size());
  switch (read) {
    case credtool::KeyFileRead::kOk:
      return {};
    case credtool::KeyFileRead::kUnreadable:
      // With errno still 0 strerror() would describe a success, so a failure without a reason is
      // shown as an I/O error.
      return "cannot read the credential key file " + path + ": " +
             std::strerror(saved != 0 ? saved : EIO);
    case credtool::KeyFileRead::kNotAKey:
      break;
  }
  return "the credential key file " + path +
         " does not hold 64 hexadecimal digits";
}

// Written beside its place and renamed over it only once the installation
// stands, 0600 from the start: it holds the users' passwords and the
// clients' secrets.
class StagedStateFile {
 public:
  explicit StagedStateFile(fs::path path) : path_(std::move(path)) {}
  // temp_ is set from the moment mkstemp() succeeds until Commit() has renamed the file, so each
  // return in between removes the half-made file and its secrets.
  ~StagedStateFile() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  bool Write(const skyquill::cloud::CloudState& state, std::string* error) {
    // The temporary name lies in the same folder as the final one, which keeps the rename in
    // Commit() on one file system. For /srv/state.json it is /srv/state.json. plus six characters
    // that mkstemp() picks.
    std::string name = path_.string() + ".XXXXXX";
    // mkstemp() writes the chosen name into its argument, so it needs a writable buffer with its
    // own terminating null.
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Failed(errno, error);
    // Recorded before anything is written, so the destructor also cleans up after a failed write.
    temp_ = temp.data();
    const std::string text =
        skyquill::cloud::CloudStateToJson(state).dump(2) + "\n";
    size_t done = 0;
    // write() may take only part of the text. Of 5000 bytes a first call might take 4096; done is
    // then 4096 and the next call offers the remaining 904.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const int writeErrno = done == text.size() ? 0 : (errno ? errno : EIO);
    // The descriptor is closed whether or not the writes worked, and a close error counts because
    // some file systems report a failed write only then. If both fail, the write error is the one
    // reported.
    if (::close(fd) != 0 && writeErrno == 0) return Failed(errno, error);
    return writeErrno == 0 || Failed(writeErrno, error);
  }

  // Call only after Write() has returned true. The rename replaces an existing state file in one
  // step, so a reader sees either the old text or the new one.
  bool Commit(std::string* error) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
      return Failed(errno, error);
    // The temporary name no longer exists, and clearing it keeps the destructor from unlinking it.
    temp_.clear();
    return true;
  }

 private:
  bool Failed(int number, std::string* error) const {
    *error = "cannot write " + path_.string() + ": " + std::strerror(number);
    return false;
  }

  fs::path path_;
  std::string temp_;
};

bool WriteText(const fs::path& path, const std::string& text,
               std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  bool ok = file != nullptr &&
            std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered text may reach the disk only in fclose(), so its result decides as much as that of
  // fwrite().
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok)
    *error = "cannot write " + path.string() + ": " + std::strerror(errno);
  return ok;
}

// The execute bit alone is not enough, since a folder normally carries it too. Symbolic links are
// followed, so a link to a program is accepted.
bool IsExecutableFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  skyquill::tools::OptionParser parser(MkinstallCommandLine());
  const int parsed = parser.Parse(argc, argv, std::cout, std::cerr);
  // A negative result means carry on; anything else is already the exit status.
  if (parsed >= 0) return parsed;

  // Every check comes before the first write, so a refused or failed run
  // leaves the disk as it was.
  const fs::path dir =
      skyquill::install::NormalisedTarget(parser.Operands()[0]);
  std::string binDir = skyquill::platform::ExecutablePathA();
  // RemoveFileSpec() cuts the string in place, so from here on binDir holds the folder and no
  // longer the program's path.
  if (binDir.empty() || !skyquill::platform::RemoveFileSpec(binDir)) {
    return Fail("cannot find the folder of this tool");
  }
  std::error_code ec;
  skyquill::install::TargetFacts facts;
  facts.ownBinaryDir = binDir;
  facts.workingDir = fs::current_path(ec);
  if (ec) return Fail("cannot tell the current directory: " + ec.message());
  facts.homes = HomeFolders();
  const std::string refusal =
      skyquill::install::TargetRefusal(dir, facts, parser.Has("force"));
  if (!refusal.empty()) return Fail(refusal);

  // Brought to the same form as dir, symbolic links resolved, because the check below compares
  // path elements and not the folders on disk.
  const fs::path pkiDir =
      skyquill::install::NormalisedTarget(parser.Value("pki"));
  const fs::path stateOut =
      skyquill::install::NormalisedTarget(parser.Value("state-out"));
  if (pkiDir.empty() || stateOut.empty()) {
    return Fail("cannot tell where --pki or --state-out is");
  }
  for (const auto& [option, path] :
       {std::pair{"--pki", pkiDir}, std::pair{"--state-out", stateOut}}) {
    auto relative = path.lexically_relative(dir);
    // With dir /srv/demo, the path /srv/demo/pki gives "pki" and /srv/demo itself gives ".", both
    // refused, while /srv/pki gives "../pki" and passes. Anything inside would be moved aside with
    // the old folder and deleted.
    if (!relative.empty() && *relative.begin() != "..") {
      return Fail(std::string(option) + " " + path.string() + " lies inside " +
                  dir.string() + ", which is replaced");
    }
  }
  // Renaming a file over a folder fails, and that would show only after the installation had been
  // replaced.
  if (fs::is_directory(stateOut, ec)) {
    return Fail("--state-out " + stateOut.string() + " is a folder");
  }
  // Names the final folder and not the staging one, since the path is used after the run. With the
  // default, files printed under an earlier installation go when that folder is replaced.
  const std::string printOutput =
      parser.Has("print-output")
          ? skyquill::install::NormalisedTarget(parser.Value("print-output"))
                .string()
          : (dir / "printed").string();

  std::string host = parser.Value("host");
  // The fallbacks apply only when --host is absent; a host that was named but cannot be run is an
  // error below.
  if (host.empty()) {
    host = binDir + "/skyquill-testhost";
    if (!fs::exists(host, ec)) host = binDir + "/skyquill-print";
  }
  if (!IsExecutableFile(host)) {
    return Fail("the host program " + host + " is not an executable file");
  }

  const skyquill::install::KeySource key = skyquill::install::FindKeySource(
      parser.Value("key-file"), std::getenv(kKeyFileVariable),
      SKYQUILL_SYSTEM_KEY_FILE);
  if (key.path.empty()) {
    return Fail(std::string("no credential key: give --key-file, set $") +
                kKeyFileVariable + " or install " + SKYQUILL_SYSTEM_KEY_FILE);
  }
  // Tried now although LayOut() reads the file again, so that a bad key stops the run before a PKI
  // or a staging folder is made.
  if (const std::string problem = KeyFileProblem(key.path); !problem.empty()) {
    return Fail(problem + " (from " + key.from + ")");
  }

  // In a build the libraries lie beside this tool; installed, the product is
  // in <libdir> and the stand-ins in a folder of their own.
  const bool inBuild = fs::exists(binDir + "/libskyquill.so", ec);
  // Resolves a path relative to the tool's folder: from /usr/bin, a relative path of ../lib would
  // give /usr/lib.
  auto below = [&](const char* relative) {
    return (fs::path(binDir) / relative).lexically_normal().string();
  };
  const std::string libDir = inBuild ? binDir : below(SKYQUILL_BIN_TO_LIB);
  const std::string hostLibDir =
      inBuild ? std::string() : below(SKYQUILL_BIN_TO_HOSTLIB);

  std::string error;
  // Has to be asked before MakeTestPki() creates the folder. It separates a PKI this run may
  // delete on failure from a folder that was there before, which is kept even if it was
  // incomplete.
  const bool pkiExisted = fs::exists(pkiDir, ec);
  skyquill::cloud::TestPki pki = skyquill::cloud::TestPkiIn(pkiDir.string());
  if (!skyquill::cloud::TestPkiComplete(pki) &&
      !skyquill::cloud::MakeTestPki(pkiDir.string(), &pki, &error)) {
    if (!pkiExisted) fs::remove_all(pkiDir, ec);
    return Fail(error);
  }
  // A PKI this run made goes again if the run fails.
  auto failAfterPki = [&](const std::string& message) {
    if (!pkiExisted) fs::remove_all(pkiDir, ec);
    return Fail(message);
  };

  // This one state feeds both the installation's credentials and the state file written below;
  // making it twice would give two sets of random secrets that do not match.
  skyquill::cloud::CloudState state =
      skyquill::install::MakeDefaultCloudState(printOutput);
  skyquill::install::InstallationOptions options =
      skyquill::install::InstallationOptionsFor(
          pki, state, libDir, "https://127.0.0.11", "https://127.0.0.12",
          "https://127.0.0.13", hostLibDir);
  options.hostProgram = host;
  options.exeName = fs::path(host).filename().string();
  // The layout carries the final folder, while stagingDir below says where the bytes go for now.
  // Paths written into the files therefore hold once the folder has been renamed.
  const skyquill::install::InstallationLayout layout(dir.string(),
                                                     options.exeName);
  // From here on a return without Commit() removes the staging folder through the destructor, and
  // failAfterPki() takes care of a new PKI.
  skyquill::install::StagedFolder staged(dir);
  if (!staged.Create(&error)) return failAfterPki(error);
  options.stagingDir = staged.Path().string();
  if (!skyquill::install::LayOut(options, layout, key.path, &error)) {
    return failAfterPki(error);
  }
  // Written into the staging folder, so the marker arrives with the rename and a later run
  // recognises the whole folder as its own.
  const std::pair<const char*, std::string> extras[] = {
      {skyquill::tools::kHostEnvironmentFile,
       skyquill::tools::FormatHostEnvironment(layout.HostEnv())},
      {skyquill::install::kMarkerFile,
       "laid out by skyquill-mkinstall; it may replace this folder\n"}};
  for (const auto& [name, text] : extras) {
    if (!WriteText(staged.Path() / name, text, &error)) {
      return failAfterPki(error);
    }
  }
  StagedStateFile stateFile(stateOut);
  // The order matters: the state text is fully on its way to disk before the old installation is
  // touched, so a full disk leaves the target alone. Only the short rename of the state file
  // remains after the swap.
  if (!stateFile.Write(state, &error) || !staged.Commit(&error)) {
    return failAfterPki(error);
  }
  // Commit() can succeed and still set error, when the old folder could not be removed; that is a
  // warning and not a failure.
  if (!error.empty()) std::cerr << "skyquill-mkinstall: " << error << "\n";
  // Plain Fail() and not failAfterPki(): the new installation is already in place and was made
  // with this PKI, so the PKI has to stay.
  if (!stateFile.Commit(&error)) return Fail(error);

  std::printf(
      "installation: %s\nhost: %s\nstate: %s\npki: %s\n"
      "credential key: %s (from %s)\nprinted files: %s\nhost environment:",
      layout.Dir().c_str(), layout.ExePath().c_str(), stateOut.c_str(),
      pkiDir.c_str(), key.path.c_str(), key.from.c_str(),
      state.printOutputDir.c_str());
  for (const auto& [name, value] : layout.HostEnv()) {
    std::printf(" %s=%s", name.c_str(), value.c_str());
  }
  std::printf("\n");
  return 0;
}
