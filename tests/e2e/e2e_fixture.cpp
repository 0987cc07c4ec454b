// SPDX-License-Identifier: Apache-2.0
// Helpers of the end-to-end scenarios.
#include "e2e_fixture.h"

#include <unistd.h>

#include "log_reader.h"
#include "secret_scan.h"
#include "skyquill_build_settings.h"

namespace skyquill::test {

// Plants registry values for the host as files, then counts token requests at the cloud and error
// records in the host's log once it has run. The registry and counting helpers need Start() first,
// because they go through the installation and the cloud it sets up; the sample bytes need
// neither.
void E2eTest::WriteRegistry(const std::string& key, const std::string& name,
                            const std::string& value) {
  // The store's layout: one folder per key below HKEY_USERS\<SID>, one file
  // per value.
  const std::string folder = installation_->RegistryRoot() +
                             "/HKEY_USERS/S-1-22-1-" +
                             std::to_string(::getuid()) + "/" + key;
  ASSERT_TRUE(MakeDirs(folder));
  ASSERT_TRUE(WriteFileBytes(folder + "/" + name, value));
}

size_t E2eTest::PrintTokenRequests() {
  size_t count = 0;
  for (const auto& request : To(cloud::Service::kOAuth, "/oauth2/v3/token")) {
    if (request.Query().find(std::string("client_id=") +
                             SKYQUILL_PRINT_CLIENT_ID) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

size_t E2eTest::ErrorRecords(const std::string& prefix) {
  size_t count = 0;
  for (const auto& entry : ReadLogFile(installation_->LogFile())) {
    if (entry.level == 4 && entry.text.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

std::string SamplePrintFile(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // 131 is odd, so a full block of 256 bytes holds every value once, and i / 256 shifts the
    // pattern by one per block: byte 0 is 0, byte 256 is 1.
    bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
  }
  return bytes;
}

}  // namespace skyquill::test
