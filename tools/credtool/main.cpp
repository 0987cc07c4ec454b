// skyquill-credtool: writes an encrypted credential file from the XML text
// on standard input, for installers and the test installation builder.
//
//   skyquill-credtool --key-file KEYFILE --out FILE [--no-pad]
//   skyquill-credtool --key-env VARIABLE --out FILE [--no-pad]
//
// The key (64 hexadecimal digits) never comes from the command line and is
// never printed.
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

namespace {

constexpr char kUsage[] =
    "usage: skyquill-credtool (--key-file KEYFILE | --key-env VARIABLE) "
    "--out FILE [--no-pad]\n"
    "Encrypts the XML text read from standard input into a credential file.\n"
    "--no-pad: the text already ends in its pad bytes (a multiple of 16).\n";

int Fail(const std::string& message) {
  std::cerr << "skyquill-credtool: " << message << "\n";
  return 1;
}

class Wiped {
 public:
  ~Wiped() {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  }
  std::string text;
};

}  // namespace

int main(int argc, char** argv) {
  std::string keyFile;
  std::string keyEnv;
  std::string outPath;
  bool pad = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--key-file" || arg == "--key-env" || arg == "--out") &&
        i + 1 < argc) {
      (arg == "--key-file"  ? keyFile
       : arg == "--key-env" ? keyEnv
                            : outPath) = argv[++i];
    } else if (arg == "--no-pad") {
      pad = false;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (outPath.empty() || keyFile.empty() == keyEnv.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  Wiped keyText;
  if (!keyFile.empty()) {
    std::ifstream in(keyFile, std::ios::binary);
    if (!in) return Fail("cannot read the key file " + keyFile);
    keyText.text.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    const char* value = std::getenv(keyEnv.c_str());
    if (value == nullptr) return Fail("the variable " + keyEnv + " is not set");
    keyText.text = value;
  }
  credtool::Key key{};
  if (!credtool::ParseHexKey(keyText.text, key)) {
    return Fail("the key must be 64 hexadecimal digits");
  }

  Wiped plaintext;
  plaintext.text.assign(std::istreambuf_iterator<char>(std::cin), {});
  if (plaintext.text.empty()) return Fail("no text on standard input");

  Wiped image;
  std::string error;
  const bool built = credtool::BuildCredentialFile(key, plaintext.text, pad,
                                                   image.text, error);
  OPENSSL_cleanse(key.data(), key.size());
  if (!built) return Fail(error);

  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out.write(image.text.data(), static_cast<std::streamsize>(image.text.size()));
  out.close();
  if (!out) return Fail("cannot write " + outPath);
  return 0;
}
