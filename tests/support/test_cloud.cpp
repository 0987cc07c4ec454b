// SPDX-License-Identifier: Apache-2.0
// The in-process cloud fixture with its default state.
#include "test_cloud.h"

#include "isolation.h"
#include "skyquill_build_settings.h"

namespace skyquill::test {

// Keeps one test's cloud options and the LocalCloud built from them. The constructor fills
// options_ with a PKI and the default state, tests edit them, and Start() builds and starts a
// cloud from the result. The token methods go through Cloud(), which builds an unstarted one on
// demand. The destructor stops the services and undoes the system trust if Start() set it up.
TestCloud::TestCloud() : dir_("skyquill-cloud") {
  std::string error;
  if (!cloud::MakeTestPki(dir_ / "pki", &options_.pki, &error)) {
    ADD_FAILURE() << "test PKI: " << error;
  }
  options_.state = MakeDefaultCloudState(dir_ / "printed");
}

TestCloud::~TestCloud() {
  // Stopped while dir_ still exists: it is the first member, so it is destroyed last.
  Stop();
  if (trusted_) RestoreSystemStore();
}

cloud::CloudOptions& TestCloud::Options() { return options_; }
const cloud::CloudOptions& TestCloud::Options() const { return options_; }
cloud::CloudState& TestCloud::State() { return options_.state; }

::testing::AssertionResult TestCloud::Start(bool trustSystemStore) {
  // A cloud that is stopped, or was built by Cloud() but not started, passes this check and is
  // replaced below.
  if (cloud_ && cloud_->Running()) {
    return ::testing::AssertionFailure() << "cloud already started";
  }
  if (!IsIsolated()) {
    return ::testing::AssertionFailure()
           << "the test process is not isolated; link skyquill_test_main";
  }
  std::string error;
  if (trustSystemStore) {
    if (!TrustInSystemStore(options_.pki.caCert, &error)) {
      return ::testing::AssertionFailure() << "trust store: " << error;
    }
    // Noted before the cloud starts, so the destructor restores the store even if that start
    // fails.
    trusted_ = true;
  }
  cloud_ = std::make_unique<cloud::LocalCloud>(options_);
  if (!cloud_->Start(&error)) {
    cloud_.reset();
    return ::testing::AssertionFailure() << "local cloud: " << error;
  }
  return ::testing::AssertionSuccess();
}

void TestCloud::Stop() {
  if (cloud_) cloud_->Stop();
}

cloud::LocalCloud& TestCloud::Cloud() {
  // A later Start() destroys this object, so a reference kept across it dangles.
  if (!cloud_) cloud_ = std::make_unique<cloud::LocalCloud>(options_);
  return *cloud_;
}

const cloud::TestPki& TestCloud::Pki() const { return options_.pki; }
const std::string& TestCloud::Dir() const { return dir_.Path(); }
std::string TestCloud::PrintOutputDir() const {
  return options_.state.printOutputDir;
}

const cloud::CloudClient& TestCloud::PrintClient() const {
  // The client accessors go by position: print first, smart home second. An edit of State() has to
  // keep that order.
  return options_.state.clients.at(0);
}
const cloud::CloudClient& TestCloud::SmartHomeClient() const {
  return options_.state.clients.at(1);
}
std::string TestCloud::UserName() const {
  return options_.state.users.at(0).name;
}
std::string TestCloud::UserPassword() const {
  return options_.state.users.at(0).password;
}
TestDevice TestCloud::Device(size_t index) const {
  // Read from the defaults, not from options_, so edits to State() do not show here.
  return install::DefaultDevices().at(index);
}

std::string TestCloud::PrintToken() {
  return Cloud().MintToken(UserName(), PrintClient().clientId,
                           PrintClient().scope);
}

std::string TestCloud::SmartHomeToken() {
  return Cloud().MintToken(UserName(), SmartHomeClient().clientId,
                           SmartHomeClient().scope);
}

std::vector<std::string> TestCloud::Secrets() const {
  std::vector<std::string> secrets;
  for (const auto& c : options_.state.clients) secrets.push_back(c.secret);
  for (const auto& u : options_.state.users) secrets.push_back(u.password);
  // Stop() keeps the object, so codes and tokens are still collected after the services have
  // ended.
  if (cloud_) {
    for (const auto& code : cloud_->IssuedCodes()) secrets.push_back(code);
    for (const auto& t : cloud_->IssuedTokens()) secrets.push_back(t.token);
  }
  return secrets;
}

}  // namespace skyquill::test
