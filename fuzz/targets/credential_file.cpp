// SPDX-License-Identifier: Apache-2.0
// A credential file of the installation on the whole read path: size
// bounds, decryption, pad rule and the XML that holds the secret. The first
// byte chooses what the rest is: an image as it lies on disk, or a plaintext
// that is encrypted here with the build's key first, so that the pad rule
// and the XML reader get texts past the decryption.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "account/credential_set.h"
#include "account/get_access_token_request.h"
#include "credential_file.h"
#include "fuzz_support.h"
#include "platform/exe_path.h"
#include "skyquill_build_settings.h"

namespace {

const credtool::Key& BuildKey() {
  static const credtool::Key key = [] {
    std::ifstream in(SKYQUILL_CREDENTIAL_KEY_PATH);
    const std::string hex((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
    credtool::Key parsed{};
    if (!credtool::ParseHexKey(hex, parsed)) std::abort();
    return parsed;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = skyquill::fuzz::ScratchDir();
  static const bool exeSet = [] {
    skyquill::platform::SetExecutablePathForTesting(dir + "/host");
    return true;
  }();
  (void)exeSet;
  if (size < 1) return 0;

  std::string image = skyquill::fuzz::Text(data + 1, size - 1);
  if (data[0] & 1) {
    // Odd: the rest is the plaintext, padded here unless it is already a
    // whole number of blocks (then its own last bytes are the pad).
    std::string built, error;
    const bool pad = image.empty() || image.size() % 16 != 0;
    if (!credtool::BuildCredentialFile(BuildKey(), image, pad, built, error)) {
      return 0;
    }
    image.swap(built);
  }
  skyquill::fuzz::WriteFileOrDie(
      dir + "/config/local_config/code_to_at.dat",
      reinterpret_cast<const uint8_t*>(image.data()), image.size());

  skyquill::account::GetAccessTokenRequest request;
  const auto& set = skyquill::account::CredentialSetFor(
      skyquill::account::kSmartHomeCredentials);
  request.GetSecretByKey(set.secretElement, L"");
  return 0;
}
