// skyquill-mkinstall: lays out a host installation folder and the matching
// local cloud state, for the demo and for trying the library by hand.
//   skyquill-mkinstall DIR --pki PKIDIR --state-out FILE
//                      [--host PROGRAM] [--print-output DIR]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "installation.h"
#include "test_cloud.h"

namespace {

// Builds an installation folder and a matching cloud state file from the command line, then prints
// where everything is. A PKI is found or made first, because the options are built from it. The
// same state object is saved to the file and passed to the options, so both describe the same
// cloud. Bad usage exits with 2 and a failed step with 1, leaving behind what earlier steps wrote.
int Usage() {
  std::fprintf(stderr,
               "usage: skyquill-mkinstall DIR --pki PKIDIR --state-out FILE "
               "[--host PROGRAM] [--print-output DIR]\n");
  return 2;
}

std::string OwnDirectory() {
  char buffer[4096];
  // readlink adds no terminator, so the string is built from the returned length. A program at
  // /opt/x/tool gives "/opt/x".
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, pkiDir, stateOut, host, printOutput;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      // Advancing i here makes the loop skip the consumed value. An option that comes last has no
      // value and ends in the usage text.
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--pki") {
      ok = value(&pkiDir);
    } else if (a == "--state-out") {
      ok = value(&stateOut);
    } else if (a == "--host") {
      ok = value(&host);
    } else if (a == "--print-output") {
      ok = value(&printOutput);
    } else if (!a.empty() && a[0] != '-' && dir.empty()) {
      // Only the first bare word is the folder; a second one, an empty argument or an unknown
      // option is a usage error.
      dir = a;
    } else {
      ok = false;
    }
    if (!ok) return Usage();
  }
  if (dir.empty() || pkiDir.empty() || stateOut.empty()) return Usage();
  namespace fs = std::filesystem;
  std::error_code ec;
  dir = fs::absolute(dir, ec).string();
  pkiDir = fs::absolute(pkiDir, ec).string();
  // Has to follow the conversion above, so that the default print folder is absolute too.
  if (printOutput.empty()) printOutput = dir + "/printed";

  std::string error;
  skyquill::cloud::TestPki pki = skyquill::cloud::TestPkiIn(pkiDir);
  // A complete PKI is reused, so running the tool again with the same folder keeps its
  // certificates.
  if (!skyquill::cloud::TestPkiComplete(pki) &&
      !skyquill::cloud::MakeTestPki(pkiDir, &pki, &error)) {
    std::fprintf(stderr, "skyquill-mkinstall: %s\n", error.c_str());
    return 1;
  }
  skyquill::cloud::CloudState state =
      skyquill::test::MakeDefaultCloudState(fs::absolute(printOutput).string());
  if (!skyquill::cloud::SaveCloudState(stateOut, state, &error)) {
    std::fprintf(stderr, "skyquill-mkinstall: %s\n", error.c_str());
    return 1;
  }
  ::chmod(stateOut.c_str(), 0600);

  skyquill::test::InstallationOptions options =
      skyquill::test::InstallationOptionsFor(pki, state);
  options.root = dir;
  options.binDir = OwnDirectory();
  options.hostProgram =
      host.empty() ? options.binDir + "/skyquill-testhost" : host;
  // Left blank so that the Installation constructor takes the name from hostProgram: --host /x/foo
  // gives "foo".
  options.exeName.clear();
  options.libraries.clear();
  for (const auto& entry : fs::directory_iterator(options.binDir, ec)) {
    std::string name = entry.path().filename().string();
    // A match at position 0 means a prefix: "libskyquill.so.1" is taken, "old-libskyquill.so" is
    // not.
    if (name.rfind("libskyquill.so", 0) == 0) options.libraries.push_back(name);
  }
  // The prefix test above matches none of these, so they are listed by name, whether or not the
  // folder holds them.
  for (const char* name : {"libovutils.so", "liborbis.so", "libVIRorudovEvu.so",
                           "liblumocore_base.so"}) {
    options.libraries.push_back(name);
  }
  skyquill::test::Installation installation(options);
  ::testing::AssertionResult built = installation.Build();
  if (!built) {
    std::fprintf(stderr, "skyquill-mkinstall: %s\n", built.message());
    return 1;
  }
  std::printf(
      "installation: %s\nhost: %s\nstate: %s\npki: %s\n"
      "printed files: %s\nhost environment:",
      installation.Dir().c_str(), installation.ExePath().c_str(),
      stateOut.c_str(), pkiDir.c_str(), state.printOutputDir.c_str());
  for (const auto& [name, value] : installation.HostEnv()) {
    std::printf(" %s=%s", name.c_str(), value.c_str());
  }
  std::printf("\n");
  return 0;
}
