// SPDX-License-Identifier: Apache-2.0
// The two credential sets of a sign-in: print cloud and smart home.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::account {

// Credential selector values; every value but kSmartHome selects the print
// cloud.
enum CredentialSelector : int32_t {
  kPrintCloudCredentials = 0,
  kSmartHomeCredentials = 1,
};

struct CredentialSet {
  const char* clientId;
  // Windows-form path below the host executable's directory.
  const wchar_t* credentialFile;
  // Element of the credential file's XML that holds the client secret.
  const char* secretElement;
  const char* redirectUri;
};

const CredentialSet& CredentialSetFor(int32_t selector);

}  // namespace skyquill::account
