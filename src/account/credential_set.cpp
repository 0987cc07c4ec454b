// SPDX-License-Identifier: Apache-2.0
// The fixed texts of the two credential sets.
#include "account/credential_set.h"

#include "skyquill_build_settings.h"

namespace skyquill::account {

// Picks one of two constant records by selector: 1 gives the smart-home set, while 0, 7 or -1
// gives the print cloud's. Both are static, so the returned reference outlives the call.
const CredentialSet& CredentialSetFor(int32_t selector) {
  static const CredentialSet kPrintCloud = {
      SKYQUILL_PRINT_CLIENT_ID, L"config\\local_config\\print_code_to_at.dat",
      "qz27_key", "lumo://redirect_uri"};
  static const CredentialSet kSmartHome = {
      SKYQUILL_SMARTHOME_CLIENT_ID, L"config\\local_config\\code_to_at.dat",
      "corvo_key", SKYQUILL_SMARTHOME_REDIRECT_URI};
  return selector == kSmartHomeCredentials ? kSmartHome : kPrintCloud;
}

}  // namespace skyquill::account
