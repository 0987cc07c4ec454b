// SPDX-License-Identifier: Apache-2.0
// skyquill-credtool: writes an encrypted credential file from the XML text
// on standard input, for installers and the test installation builder.
// The key never comes from the command line and is never printed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <openssl/crypto.h>

#include "credential_file.h"
#include "credential_xml.h"
#include "option_parser.h"

namespace {

// Encrypts standard input into one credential file, with the key taken from a key file or an
// environment variable. This table drives the option parser; main then checks the rules the table
// cannot state, obtains the key, reads and checks the text, has the image built in memory and
// writes it last. Mistakes on the command line end with status 2 through the parser, later
// failures with status 1 through the local Fail. Because the output is opened only after
// encryption has succeeded, refused input leaves an existing file alone.
skyquill::tools::ToolCommandLine CredtoolCommandLine() {
  return {
      "skyquill-credtool",
      "",
      0,
      0,
      "Encrypts the XML text read from standard input into a credential file: "
      "a root\nelement whose <corvo_key> (smart home) or <qz27_key> (print "
      "cloud) child holds\nthe client secret; other text is refused. The key "
      "(64 hexadecimal digits) comes\nfrom a file or a variable, never from "
      "the command line, and is never printed.\nGive exactly one of "
      "--key-file and --key-env.",
      {
          {"key-file", 0, "KEYFILE", "read the key from this file"},
          {"key-env", 0, "VARIABLE", "read the key from this variable"},
          {"out", 0, "FILE", "the credential file to write", true},
          {"no-pad", 0, "",
           "the text already ends in its pad bytes (a multiple of 16)"},
          {"any-text", 0, "",
           "encrypt the text even if it is no credential XML (for tests of "
           "the reader)"},
      },
      "",
  };
}

// For failures while running; a mistake in the options goes through parser.Fail, which returns 2
// instead.
int Fail(const std::string& message) {
  std::cerr << "skyquill-credtool: " << message << "\n";
  return 1;
}

// Clears its text on scope exit, so the early returns in main need no wiping code for it.
class Wiped {
 public:
  ~Wiped() {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  }
  std::string text;
};

}  // namespace

int main(int argc, char** argv) {
  skyquill::tools::OptionParser parser(CredtoolCommandLine());
  const int parsed = parser.Parse(argc, argv, std::cout, std::cerr);
  if (parsed >= 0) return parsed;
  const std::string keyFile = parser.Value("key-file");
  const std::string keyEnv = parser.Value("key-env");
  const std::string outPath = parser.Value("out");
  const bool pad = !parser.Has("no-pad");
  // Equal answers mean both options or neither were given, and both cases are refused.
  if (parser.Has("key-file") == parser.Has("key-env")) {
    return parser.Fail(std::cerr, "give exactly one of --key-file and --key-env");
  }
  if (outPath.empty()) return parser.Fail(std::cerr, "--out needs a file name");

  credtool::Key key{};
  bool keyParsed = false;
  if (!keyFile.empty()) {
    // Cleared so that an old error is not reported as the reason; EIO stands in when opening the
    // file set none.
    errno = 0;
    const credtool::KeyFileRead read = credtool::ReadKeyFile(keyFile, key);
    if (read == credtool::KeyFileRead::kUnreadable) {
      return Fail("cannot read the key file " + keyFile + ": " +
                  std::strerror(errno != 0 ? errno : EIO));
    }
    keyParsed = read == credtool::KeyFileRead::kOk;
  } else {
    const char* value = std::getenv(keyEnv.c_str());
    if (value == nullptr) return Fail("the variable " + keyEnv + " is not set");
    // Lives only in this branch, so the copy is wiped as soon as the key is parsed.
    Wiped keyText;
    keyText.text = value;
    keyParsed = credtool::ParseHexKey(keyText.text, key);
  }
  if (!keyParsed) return Fail("the key must be 64 hexadecimal digits");

  Wiped plaintext;
  // Bytes are taken as they come, line ends included: with --no-pad, a newline after 32 bytes
  // makes 33, which is no multiple of 16.
  plaintext.text.assign(std::istreambuf_iterator<char>(std::cin), {});
  if (plaintext.text.empty()) return Fail("no text on standard input");
  if (!parser.Has("any-text")) {
    // The flag is inverted: text that gets no pad here already carries one, which the check must
    // take off first.
    const std::string problem =
        credtool::CredentialXmlProblem(plaintext.text, !pad);
    if (!problem.empty()) {
      // Key is a plain array with no wiping destructor, so it is cleared by hand before returning.
      OPENSSL_cleanse(key.data(), key.size());
      return Fail("standard input is no credential XML: " + problem);
    }
  }

  Wiped image;
  std::string error;
  const bool built = credtool::BuildCredentialFile(key, plaintext.text, pad,
                                                   image.text, error);
  // Done before looking at `built`, so that success and failure both clear the key.
  OPENSSL_cleanse(key.data(), key.size());
  if (!built) return Fail(error);

  std::FILE* out = std::fopen(outPath.c_str(), "wb");
  bool written = out != nullptr && std::fwrite(image.text.data(), 1,
                                               image.text.size(), out) ==
                                       image.text.size();
  // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed write.
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) {
    // Saved first, as building the message could change errno.
    const int saved = errno;
    return Fail("cannot write " + outPath + ": " + std::strerror(saved));
  }
  return 0;
}
