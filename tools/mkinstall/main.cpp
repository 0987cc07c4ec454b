// skyquill-mkinstall: lays out a host installation folder and the matching
// local cloud state, for the demo and for trying the library by hand.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "default_cloud_state.h"
#include "installation_layout.h"
#include "option_parser.h"
#include "platform/exe_path.h"
#include "skyquill_build_settings.h"
#include "test_pki.h"

namespace {

namespace fs = std::filesystem;

// Left in every folder this tool lays out, so that a second run knows the
// folder is its own to replace.
constexpr char kMarkerFile[] = ".skyquill-mkinstall";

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
      "any other non-empty folder only with --force.",
      {
          {"pki", 0, "PKIDIR",
           "the test PKI to use; made there when it is not complete", true},
          {"state-out", 0, "FILE", "where to write the cloud state", true},
          {"host", 0, "PROGRAM",
           "the host program copied in (default: skyquill-testhost beside "
           "this tool, else skyquill-print)"},
          {"print-output", 0, "DIR",
           "the cloud's folder for printed files (default DIR/printed)"},
          {"key-file", 0, "KEYFILE",
           "the credential key the library was built with (default: the "
           "build's own)"},
          {"force", 0, "", "replace DIR even if this tool did not make it"},
      },
      "Then run skyquill-cloud --state FILE --pki PKIDIR and the host in DIR "
      "with the\nenvironment this tool prints (see the README).",
  };
}

bool IsEmptyFolder(const std::string& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && fs::is_empty(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  skyquill::tools::OptionParser parser(MkinstallCommandLine());
  const int parsed = parser.Parse(argc, argv, std::cout, std::cerr);
  if (parsed >= 0) return parsed;
  std::error_code ec;
  const std::string dir = fs::absolute(parser.Operands()[0], ec).string();
  const std::string pkiDir = fs::absolute(parser.Value("pki"), ec).string();
  const std::string stateOut = parser.Value("state-out");
  const std::string printOutput = fs::absolute(
      parser.Value("print-output", dir + "/printed"), ec).string();
  auto fail = [](const std::string& message) {
    std::cerr << "skyquill-mkinstall: " << message << "\n";
    return 1;
  };

  // Replacing a folder removes everything in it, so only an empty folder,
  // one this tool made, or one the user said to (--force) is replaced.
  if (fs::exists(fs::symlink_status(dir, ec)) && !IsEmptyFolder(dir)) {
    const bool ours = fs::exists(fs::path(dir) / kMarkerFile, ec);
    if (!ours && !parser.Has("force")) {
      return fail(dir +
                  " exists and is not an installation this tool made; "
                  "choose another folder, or add --force to replace it");
    }
    if (fs::path(dir) == fs::path(dir).root_path()) {
      return fail("refusing to replace " + dir);
    }
    fs::remove_all(dir, ec);
    if (ec) return fail("cannot remove " + dir + ": " + ec.message());
  }

  std::string binDir = skyquill::platform::ExecutablePathA();
  skyquill::platform::RemoveFileSpec(binDir);
  std::string host = parser.Value("host");
  if (host.empty()) {
    host = binDir + "/skyquill-testhost";
    if (!fs::exists(host, ec)) host = binDir + "/skyquill-print";
  }

  std::string error;
  skyquill::cloud::TestPki pki = skyquill::cloud::TestPkiIn(pkiDir);
  if (!skyquill::cloud::TestPkiComplete(pki) &&
      !skyquill::cloud::MakeTestPki(pkiDir, &pki, &error)) {
    return fail(error);
  }
  skyquill::cloud::CloudState state =
      skyquill::install::MakeDefaultCloudState(printOutput);
  if (!skyquill::cloud::SaveCloudState(stateOut, state, &error)) {
    return fail(error);
  }
  ::chmod(stateOut.c_str(), 0600);

  // In a build the libraries lie beside this tool; installed, in <libdir>.
  const std::string libDir =
      fs::exists(binDir + "/libskyquill.so", ec)
          ? binDir
          : (fs::path(binDir) / SKYQUILL_BIN_TO_LIB).lexically_normal().string();
  skyquill::install::InstallationOptions options =
      skyquill::install::InstallationOptionsFor(pki, state, libDir);
  options.hostProgram = host;
  options.exeName = fs::path(host).filename().string();
  const skyquill::install::InstallationLayout layout(dir, options.exeName);
  if (!skyquill::install::LayOut(
          options, layout,
          parser.Value("key-file", SKYQUILL_CREDENTIAL_KEY_PATH), &error)) {
    return fail(error);
  }
  if (std::FILE* marker =
          std::fopen((fs::path(dir) / kMarkerFile).string().c_str(), "w")) {
    std::fputs("laid out by skyquill-mkinstall; it may replace this folder\n",
               marker);
    std::fclose(marker);
  } else {
    return fail("cannot write " + dir + "/" + kMarkerFile);
  }
  std::printf(
      "installation: %s\nhost: %s\nstate: %s\npki: %s\n"
      "printed files: %s\nhost environment:",
      layout.Dir().c_str(), layout.ExePath().c_str(), stateOut.c_str(),
      pkiDir.c_str(), state.printOutputDir.c_str());
  for (const auto& [name, value] : layout.HostEnv()) {
    std::printf(" %s=%s", name.c_str(), value.c_str());
  }
  std::printf("\n");
  return 0;
}
