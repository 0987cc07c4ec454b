// SPDX-License-Identifier: Apache-2.0
// The default state's secrets are random printable text, so a leak check
// can find them anywhere.
#include "default_cloud_state.h"

#include <openssl/rand.h>

#include "cloud_topology.h"
#include "skyquill_build_settings.h"

namespace skyquill::install {
namespace {

// Makes up the cloud that an installation uses by default: one user, her devices and two clients.
// RandomSecret appends 24 random letters or digits to a prefix that shows the kind of secret; the
// modulus is 62, leaving out the array's closing zero, so byte 255 picks index 7, 'H'. Each call
// of MakeDefaultCloudState draws new secrets, while the devices stay the same.
std::string RandomSecret(const char* prefix) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[24];
  RAND_bytes(bytes, sizeof bytes);
  std::string out(prefix);
  for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

const std::vector<DefaultDevice>& DefaultDevices() {
  static const std::vector<DefaultDevice> devices = {
      {"dev-0001", "SQ-P100", "SN100001", "Office printer"},
      {"dev-0002", "SQ-P200", "SN200002", "Lab printer"},
  };
  return devices;
}

cloud::CloudState MakeDefaultCloudState(const std::string& printOutputDir) {
  cloud::CloudState state;
  cloud::CloudUser alice;
  alice.name = "alice";
  alice.password = RandomSecret("pw-");
  for (const auto& d : DefaultDevices()) {
    alice.devices.push_back(
        cloud::MakeDevice(d.devId, d.prodId, d.sn, d.devName));
  }
  // Stores a copy, so the devices must be added before this. InstallationOptionsFor signs in with
  // the first user.
  state.users.push_back(alice);
  state.clients.push_back({SKYQUILL_PRINT_CLIENT_ID, RandomSecret("ps-"),
                           cloud::kPrintRedirectUri, cloud::kPrintScope});
  state.clients.push_back({SKYQUILL_SMARTHOME_CLIENT_ID, RandomSecret("hs-"),
                           SKYQUILL_SMARTHOME_REDIRECT_URI,
                           cloud::kDomoraScope});
  state.printOutputDir = printOutputDir;
  state.printDelayMs = 0;
  return state;
}

}  // namespace skyquill::install
