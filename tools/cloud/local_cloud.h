// SPDX-License-Identifier: Apache-2.0
// The local cloud: account (OAuth), smart-home and print services over real
// HTTPS on loopback, with request log and fault injection. The program
// skyquill-cloud runs one; tests run one inside their own process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud_records.h"
#include "cloud_state.h"
#include "cloud_topology.h"
#include "fault.h"
#include "recorded_request.h"
#include "test_pki.h"

namespace skyquill::cloud {

// Which certificate a service presents.
enum class CertChoice {
  kNormal,     // issued for its address by its own root
  kUntrusted,  // issued by the wrong root
  kWrongName,  // issued by its own root for another address
};

struct ServiceOptions {
  std::string address;
  int port = kDefaultPort;  // 0 picks a free port (see LocalCloud::Port)
  CertChoice cert = CertChoice::kNormal;
  bool tlsBelow12 = false;  // offer TLS 1.0 and 1.1 only
};

struct CloudOptions {
  CloudState state;
  TestPki pki;
  ServiceOptions oauth{kOAuthAddress};
  ServiceOptions smartHome{kSmartHomeAddress};
  ServiceOptions print{kPrintAddress};
  // The scope each service demands of a token.
  std::string smartHomeScope = kDomoraScope;
  std::string printScope = kPrintScope;
  // The program keeps no bodies (uploads can be large); tests want them.
  bool keepRequestBodies = true;
  // Where bodies too large to keep in memory are spooled while they are
  // needed. Empty: a folder of the cloud's own under the system's temporary
  // folder, removed with the cloud.
  std::string spoolDir;
  // One line per request ("print POST /print/v1/files 200"); never headers
  // or bodies, which carry secrets.
  std::function<void(const std::string&)> accessLog;
};

class LocalCloud {
 public:
  explicit LocalCloud(CloudOptions options);
  ~LocalCloud();  // stops
  LocalCloud(const LocalCloud&) = delete;
  LocalCloud& operator=(const LocalCloud&) = delete;

  // Binds the three listeners (loopback addresses only) and serves.
  bool Start(std::string* error);
  // Closes the listeners and every open connection; waits for them.
  void Stop();
  bool Running() const;

  // "https://<address>" (":<port>" added when not 443).
  std::string Origin(Service service) const;
  int Port(Service service) const;
  std::string Address(Service service) const;

  // Request log, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(Service service) const;
  // Requests whose path is `path` (or, for a path ending in "/", starts
  // with it).
  std::vector<RecordedRequest> RequestsTo(Service service,
                                          const std::string& path) const;
  void ClearRequests();

  // Queued per endpoint; each fault serves its `count` requests in turn.
  void InjectFault(Endpoint endpoint, Fault fault);
  void ClearFaults();

  // Connections the services closed because they stayed idle
  // (Fault::CloseWhenIdle), counted once each close is on the wire; and a
  // wait until there have been `count` of them, false on time-out.
  int IdleCloses() const;
  bool WaitForIdleCloses(int count, std::chrono::milliseconds timeout) const;

  // Switch a service's TLS behaviour for connections accepted from now on.
  void SetTlsBelow12(Service service, bool below12);
  void SetCertificate(Service service, CertChoice cert);
  // Bytes of filler answers (Fault::Filler) a service has handed to TLS.
  uint64_t FillerBytesSent(Service service) const;

  // Next authorization code issued is exactly `code` (then random again).
  void SetNextAuthorizationCode(std::string code);
  // Moves the cloud's clock (code and token expiry) forward.
  void AdvanceClock(std::chrono::seconds by);

  // Every code and token ever issued, and a token minted directly.
  std::vector<std::string> IssuedCodes() const;
  std::vector<IssuedToken> IssuedTokens() const;
  std::string MintToken(const std::string& user, const std::string& clientId,
                        const std::string& scope);

  std::vector<PrintTask> Tasks() const;
  std::optional<PrintTask> Task(const std::string& id) const;
  // Waits until the task reaches a final status; false on time-out.
  bool WaitForTask(const std::string& id, std::chrono::milliseconds timeout,
                   PrintTask* task = nullptr) const;
  // Waits until `until` holds for the task's JSON record (as written to
  // <task>.json); false on time-out. `record` gets the last one seen.
  bool WaitForTaskRecord(
      const std::string& id, std::chrono::milliseconds timeout,
      const std::function<bool(const nlohmann::json&)>& until,
      nlohmann::json* record = nullptr) const;

  // Prints a task that a kHoldPrint fault holds, before it returns (or
  // hands it to its IPP printer); false when the task is not held and
  // queued, e.g. cancelled meanwhile.
  bool ReleasePrint(const std::string& id);

  // For a task that a kHoldIppSend fault holds: waits until its Print-Job
  // is held, the whole job sent and the printer's answer unread (false on
  // time-out); then lets it go on (false when it is not held).
  bool WaitForHeldIppSend(const std::string& id,
                          std::chrono::milliseconds timeout);
  bool ReleaseIppSend(const std::string& id);

  // Identifiers and bytes of uploaded files.
  std::optional<std::string> FileBytes(const std::string& fileId) const;

  const CloudOptions& Options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skyquill::cloud
