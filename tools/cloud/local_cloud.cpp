// Skeleton: the services land in the next commits.
#include "local_cloud.h"

namespace skyquill::cloud {

const char* TaskStatusName(PrintTask::Status status) {
  switch (status) {
    case PrintTask::Status::kQueued:
      return "queued";
    case PrintTask::Status::kPrinted:
      return "printed";
    case PrintTask::Status::kCancelled:
      return "cancelled";
    case PrintTask::Status::kFailed:
      return "failed";
  }
  return "?";
}

struct LocalCloud::Impl {
  CloudOptions options;
};

LocalCloud::LocalCloud(CloudOptions options) : impl_(new Impl{options}) {}
LocalCloud::~LocalCloud() { Stop(); }
bool LocalCloud::Start(std::string* error) {
  *error = "local cloud not built yet";
  return false;
}
void LocalCloud::Stop() {}
bool LocalCloud::Running() const { return false; }
std::string LocalCloud::Origin(Service) const { return {}; }
int LocalCloud::Port(Service) const { return 0; }
std::string LocalCloud::Address(Service) const { return {}; }
std::vector<RecordedRequest> LocalCloud::Requests() const { return {}; }
std::vector<RecordedRequest> LocalCloud::Requests(Service) const { return {}; }
std::vector<RecordedRequest> LocalCloud::RequestsTo(Service,
                                                    const std::string&) const {
  return {};
}
void LocalCloud::ClearRequests() {}
void LocalCloud::InjectFault(Endpoint, Fault) {}
void LocalCloud::ClearFaults() {}
void LocalCloud::SetTlsBelow12(Service, bool) {}
void LocalCloud::SetCertificate(Service, CertChoice) {}
void LocalCloud::SetNextAuthorizationCode(std::string) {}
void LocalCloud::AdvanceClock(std::chrono::seconds) {}
std::vector<std::string> LocalCloud::IssuedCodes() const { return {}; }
std::vector<IssuedToken> LocalCloud::IssuedTokens() const { return {}; }
std::string LocalCloud::MintToken(const std::string&, const std::string&,
                                  const std::string&) {
  return {};
}
std::vector<PrintTask> LocalCloud::Tasks() const { return {}; }
std::optional<PrintTask> LocalCloud::Task(const std::string&) const {
  return std::nullopt;
}
bool LocalCloud::WaitForTask(const std::string&, std::chrono::milliseconds,
                             PrintTask*) const {
  return false;
}
std::optional<std::string> LocalCloud::FileBytes(const std::string&) const {
  return std::nullopt;
}
const CloudOptions& LocalCloud::Options() const { return impl_->options; }

}  // namespace skyquill::cloud
