// SPDX-License-Identifier: Apache-2.0
// The three services behind their listeners: request log, fault queue and
// dispatch.
#include "local_cloud.h"

#include <signal.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "http_exchange.h"
#include "oauth_service.h"
#include "print_service.h"
#include "smart_home_service.h"
#include "tls_server.h"
#include "token_registry.h"

namespace skyquill::cloud {
namespace {

// Runs three HTTPS services in one process and lets a test script their failures. A TlsServer
// hands its request to Dispatch, which logs it, finds the endpoint from the path and calls Answer;
// Answer takes a queued fault, if there is one, and otherwise goes straight to Process, which
// calls the service. One mutex and one condition variable are shared by the log, the fault queues,
// the gathering counts and the stop flag. Start brings the print service up before the listeners,
// and Stop raises the flag before it stops them, so that requests waiting in a fault let go.
std::optional<Endpoint> EndpointOf(Service service, const std::string& path) {
  switch (service) {
    case Service::kOAuth:
      if (path == kAuthorizePath) return Endpoint::kAuthorize;
      if (path == kTokenPath) return Endpoint::kToken;
      break;
    case Service::kSmartHome:
      if (path == kDevicesPath) return Endpoint::kDevices;
      break;
    case Service::kPrint:
      if (path == kFolderPath) return Endpoint::kFolder;
      if (path == "/print/v1/upload/files") return Endpoint::kUpload;
      if (path == kExecutePath) return Endpoint::kExecute;
      if (path.compare(0, std::string(kTaskPathPrefix).size(),
                       kTaskPathPrefix) == 0) {
        return Endpoint::kCancel;
      }
      break;
  }
  return std::nullopt;
}

// Why a handler failed, for its answer and the access log. A JSON parse
// error's text quotes the input, so only its identifier is given.
std::string FailureReason(const std::exception& e) {
  // Yields for example "JSON parse error 101"; other exceptions give their own text below.
  if (auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
    return "JSON parse error " + std::to_string(parse->id);
  }
  return e.what();
}

// Request bytes for the access log: printable ASCII as it is, the rest as
// "\xNN" (a framing error can leave any byte in method or target).
std::string Printable(const std::string& text) {
  std::string out;
  // Taken as unsigned char so that bytes from 0x80 up compare as 128 to 255 and are escaped.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      AppendHexEscape(c, &out);
    }
  }
  return out;
}

}  // namespace

// Members are initialised in the order of declaration, so options and tokens must stay ahead of
// the three services, whose constructors take both.
struct LocalCloud::Impl {
  // The services read options.state, not o.state, because o has been moved from by then.
  explicit Impl(CloudOptions o)
      : options(std::move(o)),
        oauth(options.state, tokens),
        smartHome(options.state, tokens, options.smartHomeScope),
        print(options.state, tokens, options.printScope) {}

  HttpResponse Dispatch(Service service, const RecordedRequest& request,
                        const std::string& framingError);
  HttpResponse Process(Service service, std::optional<Endpoint> endpoint,
                       const RecordedRequest& request,
                       const ExecuteHolds& holds = {});
  HttpResponse Answer(Service service, std::optional<Endpoint> endpoint,
                      const RecordedRequest& request,
                      const std::string& framingError);
  // Makes the spool folder once; false, with the reason, when it cannot.
  bool PrepareSpoolDir(std::string* error);
  // Uses up one count of the endpoint's oldest fault; empty when none is queued.
  std::optional<Fault> TakeFault(Endpoint endpoint);
  // False when the cloud stops meanwhile.
  bool Sleep(std::chrono::milliseconds duration);
  bool Gather(Endpoint endpoint, int size);
  TlsServer* Server(Service service);
  const ServiceOptions& ServiceOpts(Service service) const;

  CloudOptions options;
  TokenRegistry tokens;
  OAuthService oauth;
  SmartHomeService smartHome;
  PrintService print;
  std::unique_ptr<TlsServer> servers[3];

  // Held around stopping, log, faults, gathered and idleCloses; mutable so that the const readers
  // can take it.
  mutable std::mutex lock;
  // Signals more than the stop: arrivals in Gather and idle closes notify it too, so a wait on it
  // needs a predicate.
  std::condition_variable stopSignal;
  bool stopping = false;
  bool running = false;
  std::vector<RecordedRequest> log;
  // First in, first out for each endpoint; the front entry stays until its count is used up.
  std::map<Endpoint, std::deque<Fault>> faults;
  std::map<Endpoint, int> gathered;  // requests that took a kGather fault
  int idleCloses = 0;
  // Empty until PrepareSpoolDir has succeeded.
  std::string spoolDir;
  // True only for the temporary folder made here; a folder named in the options is not deleted.
  bool ownSpoolDir = false;

  ~Impl() {
    if (ownSpoolDir) {
      std::error_code ec;
      // The error_code overload keeps a failed removal from throwing out of the destructor.
      std::filesystem::remove_all(spoolDir, ec);
    }
  }
};

bool LocalCloud::Impl::PrepareSpoolDir(std::string* error) {
  // A second Start after a Stop keeps the folder of the first.
  if (!spoolDir.empty()) return true;
  std::error_code ec;
  if (!options.spoolDir.empty()) {
    // A folder that already exists is no error here.
    std::filesystem::create_directories(options.spoolDir, ec);
    if (ec) {
      *error = "spool folder " + options.spoolDir + ": " + ec.message();
      return false;
    }
    spoolDir = options.spoolDir;
    return true;
  }
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  std::string pattern = (temp / "skyquill-cloud-spool-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside pattern's own buffer, so afterwards pattern holds the real
  // folder name.
  if (!::mkdtemp(pattern.data())) {
    *error = "cannot make a spool folder under " + temp.string();
    return false;
  }
  // Set only after success, so that a failed attempt leaves spoolDir empty and the next Start
  // tries again.
  spoolDir = pattern;
  ownSpoolDir = true;
  return true;
}

// Null until Start has created that server, so callers check the result.
TlsServer* LocalCloud::Impl::Server(Service service) {
  return servers[static_cast<int>(service)].get();
}

const ServiceOptions& LocalCloud::Impl::ServiceOpts(Service service) const {
  switch (service) {
    case Service::kOAuth:
      return options.oauth;
    case Service::kSmartHome:
      return options.smartHome;
    case Service::kPrint:
      break;
  }
  return options.print;
}

bool LocalCloud::Impl::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> guard(lock);
  // wait_for returns the predicate's value, so this is true when the whole duration passed and
  // false once stopping is set. If stopping is already set, it returns at once.
  return !stopSignal.wait_for(guard, duration, [&] { return stopping; });
}

// The n-th request of an endpoint's gathering waits for the rest of its
// group of `size`; false when the cloud stops first.
bool LocalCloud::Impl::Gather(Endpoint endpoint, int size) {
  std::unique_lock<std::mutex> guard(lock);
  const int arrival = gathered[endpoint]++;
  // Rounds up to the end of this request's group. With size 3, arrivals 0 to 2 wait for a count of
  // 3, and arrival 4 gives (4 / 3 + 1) * 3 = 6.
  const int groupEnd = (arrival / size + 1) * size;
  // This arrival may complete the group, and the members already asleep recheck the count only
  // when woken.
  stopSignal.notify_all();
  // The result is ignored on purpose: after 30 seconds an incomplete group goes on as if it were
  // full, and only a stop makes Gather return false. The lock is released while waiting, so the
  // other members can arrive.
  stopSignal.wait_for(guard, std::chrono::seconds(30), [&] {
    return stopping || gathered[endpoint] >= groupEnd;
  });
  return !stopping;
}

std::optional<Fault> LocalCloud::Impl::TakeFault(Endpoint endpoint) {
  std::lock_guard<std::mutex> guard(lock);
  auto it = faults.find(endpoint);
  if (it == faults.end() || it->second.empty()) return std::nullopt;
  // Copied before the count goes down, since pop_front destroys the entry. A fault with count 2
  // serves two requests: the first leaves 1, the second leaves 0 and removes it.
  Fault fault = it->second.front();
  if (--it->second.front().count <= 0) it->second.pop_front();
  return fault;
}

HttpResponse LocalCloud::Impl::Process(Service service,
                                       std::optional<Endpoint> endpoint,
                                       const RecordedRequest& request,
                                       const ExecuteHolds& holds) {
  // An unknown path gets a 404, in the OAuth error form on the OAuth service and in the common
  // form on the other two.
  if (!endpoint) {
    std::string what = "no endpoint " + request.method + " " + request.Path();
    if (service == Service::kOAuth) {
      return HttpResponse::OAuthError(404, "invalid_request", what);
    }
    return HttpResponse::Error(404, what);
  }
  switch (*endpoint) {
    case Endpoint::kAuthorize:
      return oauth.Authorize(request);
    case Endpoint::kToken:
      return oauth.Token(request);
    case Endpoint::kDevices:
      return smartHome.Devices(request);
    case Endpoint::kFolder:
      return print.Folder(request);
    case Endpoint::kUpload:
      return print.Upload(request);
    case Endpoint::kExecute:
      // The one endpoint that receives the holds; on the others a hold fault behaves like a plain
      // request.
      return print.Execute(request, holds);
    case Endpoint::kCancel:
      return print.Cancel(request);
  }
  // Every case above returns; this covers a value outside the enumeration.
  return HttpResponse::Error(500, "unreachable");
}

HttpResponse LocalCloud::Impl::Dispatch(Service service,
                                        const RecordedRequest& request,
                                        const std::string& framingError) {
  size_t index;
  {
    // Recorded before it is answered, so a request still waiting in a delay or a gathering already
    // shows up in Requests().
    std::lock_guard<std::mutex> guard(lock);
    index = log.size();
    log.push_back(request);
    // Drops the body from the log's copy only; the service still gets the full request.
    if (!options.keepRequestBodies) log.back().body.reset();
  }
  std::optional<Endpoint> endpoint = EndpointOf(service, request.Path());
  std::string failure;
  HttpResponse response;
  try {
    response = Answer(service, endpoint, request, framingError);
  } catch (const std::exception& e) {
    // No request may take the cloud down: the client learns why, the
    // access log too, and the next request is served as usual.
    failure = FailureReason(e);
    std::string why = "the service failed: " + failure;
    response = service == Service::kOAuth
                   ? HttpResponse::OAuthError(500, "server_error", why)
                   : HttpResponse::Error(500, why);
  }
  // A connection closed without an answer is logged as status 0, which the access log line shows
  // as "closed".
  int status =
      response.delivery == HttpResponse::Delivery::kClose ? 0 : response.status;
  {
    std::lock_guard<std::mutex> guard(lock);
    log[index].status = status;
  }
  // Called after the lock is released, so the callback may itself call Requests() without a
  // deadlock.
  if (options.accessLog) {
    std::string line = std::string(ServiceName(service)) + " " +
                       Printable(request.method) + " " +
                       Printable(request.Path()) + " " +
                       (status ? std::to_string(status) : "closed");
    if (!failure.empty()) line += " (failed: " + Printable(failure) + ")";
    options.accessLog(line);
  }
  return response;
}

HttpResponse LocalCloud::Impl::Answer(Service service,
                                      std::optional<Endpoint> endpoint,
                                      const RecordedRequest& request,
                                      const std::string& framingError) {
  // Checked before the fault queue, so a malformed request does not use up a fault meant for a
  // well-formed one.
  if (!framingError.empty()) {
    return service == Service::kOAuth
               ? HttpResponse::OAuthError(400, "invalid_request", framingError)
               : HttpResponse::Error(400, framingError);
  }
  HttpResponse response;
  std::optional<Fault> fault;
  // Without an endpoint there is no queue to look in, and Process answers with the 404.
  if (endpoint) fault = TakeFault(*endpoint);
  if (!fault) return Process(service, endpoint, request);
  // The delay belongs to any kind of fault and runs before the fault itself; a stop during it
  // closes the connection without an answer.
  if (fault->delay.count() > 0 && !Sleep(fault->delay)) {
    response.delivery = HttpResponse::Delivery::kClose;
    return response;
  }
  switch (fault->kind) {
    // The service is not called, so the request changes nothing there; the answer comes from the
    // fault alone.
    case Fault::Kind::kStatus:
      response.status = fault->status;
      response.body = fault->body;
      if (!fault->contentType.empty()) {
        response.headers.emplace_back("Content-Type", fault->contentType);
      }
      break;
    // The waiting is already done above; what remains is the normal answer.
    case Fault::Kind::kDelay:
      response = Process(service, endpoint, request);
      break;
    case Fault::Kind::kClose:
      response.delivery = HttpResponse::Delivery::kClose;
      break;
    case Fault::Kind::kTruncate:
      // The service runs first, so what the request did there stands although the client gets a
      // cut answer. A body in the fault replaces the service's own.
      response = Process(service, endpoint, request);
      if (!fault->body.empty()) response.body = fault->body;
      response.delivery = HttpResponse::Delivery::kTruncate;
      break;
    case Fault::Kind::kRedirect:
      response = HttpResponse();
      response.status = fault->status;
      response.headers.emplace_back("Location", fault->location);
      break;
    case Fault::Kind::kThrow:
      // Caught in Dispatch, which turns it into a 500 answer and adds the reason to the access log
      // line.
      throw std::logic_error(std::string("injected failure of the ") +
                             EndpointName(*endpoint) + " endpoint");
    case Fault::Kind::kHoldPrint:
      // The three holds are, in order, the print, the IPP send and the number of polls to miss;
      // each of these kinds sets just one of them.
      response = Process(service, endpoint, request, {true, false, 0});
      break;
    case Fault::Kind::kHoldIppSend:
      response = Process(service, endpoint, request, {false, true, 0});
      break;
    case Fault::Kind::kMissIppPolls:
      response =
          Process(service, endpoint, request, {false, false, fault->polls});
      break;
    // Only the byte count goes into the response, with no body built here and no service called.
    case Fault::Kind::kFiller:
      response.status = 200;
      response.headers.emplace_back("Content-Type", fault->contentType);
      response.delivery = HttpResponse::Delivery::kFiller;
      response.fillerBytes = fault->fillerBytes;
      response.fillerInHeader = fault->fillerInHeader;
      break;
    case Fault::Kind::kGather:
      // False means that the cloud is stopping, so the request is dropped before it reaches the
      // service.
      if (!Gather(*endpoint, fault->group)) {
        response.delivery = HttpResponse::Delivery::kClose;
        break;
      }
      response = Process(service, endpoint, request);
      break;
    case Fault::Kind::kCloseWhenIdle:
      // The normal answer goes out; the fault only adds when and how the connection is closed
      // afterwards.
      response = Process(service, endpoint, request);
      response.closeWhenIdle = fault->idle;
      response.closeStyle = fault->closeStyle;
      break;
    case Fault::Kind::kStallAfterHead:
    case Fault::Kind::kStallMidBody:
      // The complete answer is built first, and the delivery mode then tells the server where to
      // stall.
      response = Process(service, endpoint, request);
      response.delivery = fault->kind == Fault::Kind::kStallAfterHead
                              ? HttpResponse::Delivery::kStallAfterHead
                              : HttpResponse::Delivery::kStallMidBody;
      break;
  }
  return response;
}

LocalCloud::LocalCloud(CloudOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stops the servers while Impl is still whole, because their handlers hold a raw pointer to it.
LocalCloud::~LocalCloud() { Stop(); }

bool LocalCloud::Start(std::string* error) {
  std::string local;
  // Lets the code below write *error without checking for null.
  if (!error) error = &local;
  if (impl_->running) {
    *error = "already running";
    return false;
  }
  // A client that hangs up mid-answer must not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
  const TestPki& pki = impl_->options.pki;
  // Indexed by the numeric value of Service, as the servers array is, so the rows must keep the
  // order of that enumeration. The untrusted pair is shared by all three; the smart home service
  // has a mismatch pair of its own.
  const ServerCertificates certs[3] = {
      {pki.oauthCert, pki.oauthKey, pki.untrustedCert, pki.untrustedKey,
       pki.mismatchCert, pki.mismatchKey},
      {pki.smartHomeCert, pki.smartHomeKey, pki.untrustedCert, pki.untrustedKey,
       pki.smartHomeMismatchCert, pki.smartHomeMismatchKey},
      {pki.printCert, pki.printKey, pki.untrustedCert, pki.untrustedKey,
       pki.mismatchCert, pki.mismatchKey}};
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Reset for a start after a Stop; otherwise Sleep and Gather would give up at once and their
    // requests would be closed.
    impl_->stopping = false;
  }
  // Must come before the servers are created, since they are given the folder's path.
  if (!impl_->PrepareSpoolDir(error)) return false;
  // Started ahead of the listeners, so that the first print request finds it running.
  impl_->print.Start();
  for (Service s : {Service::kOAuth, Service::kSmartHome, Service::kPrint}) {
    int i = static_cast<int>(s);
    // The handlers capture the Impl and not the LocalCloud; it lives on the heap and keeps its
    // address.
    Impl* impl = impl_.get();
    // Replaces the server object left over from an earlier run.
    impl_->servers[i] = std::make_unique<TlsServer>(
        s,
        [impl, s](const RecordedRequest& r, const std::string& framing) {
          return impl->Dispatch(s, r, framing);
        },
        impl_->spoolDir);
    const ServiceOptions& so = impl_->ServiceOpts(s);
    impl_->servers[i]->SetIdleCloseObserver([impl] {
      // The count changes under the lock and the notify follows, which is what WaitForIdleCloses
      // sleeps on.
      std::lock_guard<std::mutex> guard(impl->lock);
      ++impl->idleCloses;
      impl->stopSignal.notify_all();
    });
    // Certificate and TLS setting are applied before the server starts, so that they hold from the
    // first connection.
    impl_->servers[i]->SetCertificate(static_cast<int>(so.cert));
    impl_->servers[i]->SetTlsBelow12(so.tlsBelow12);
    if (!impl_->servers[i]->Start(so.address, so.port, certs[i], error)) {
      // Takes down the servers started in earlier rounds and the print service; running has not
      // been set yet, so Start can be tried again.
      Stop();
      return false;
    }
  }
  impl_->running = true;
  return true;
}

void LocalCloud::Stop() {
  {
    // Set under the lock, so that a waiter between its check and its sleep cannot miss the
    // notification.
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->stopping = true;
  }
  impl_->stopSignal.notify_all();
  // The listeners stop before the print service because their handlers call into it. The server
  // objects are kept, so Port and FillerBytesSent can still ask them; they are null if Start never
  // got that far.
  for (auto& server : impl_->servers) {
    if (server) server->Stop();
  }
  impl_->print.Stop();
  impl_->running = false;
}

bool LocalCloud::Running() const { return impl_->running; }

std::string LocalCloud::Address(Service service) const {
  return impl_->ServiceOpts(service).address;
}

int LocalCloud::Port(Service service) const {
  TlsServer* server = impl_->Server(service);
  // Once a server exists its own port counts; before that, the configured one.
  return server ? server->Port() : impl_->ServiceOpts(service).port;
}

std::string LocalCloud::Origin(Service service) const {
  std::string origin = "https://" + Address(service);
  int port = Port(service);
  // The default port is left out, as is usual in the written form of an origin.
  if (port != kDefaultPort) origin += ":" + std::to_string(port);
  return origin;
}

std::vector<RecordedRequest> LocalCloud::Requests() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  // Returns a copy, which later requests do not change.
  return impl_->log;
}

std::vector<RecordedRequest> LocalCloud::Requests(Service service) const {
  std::vector<RecordedRequest> out;
  // Requests() returns a copy that lives for the whole loop, so its entries can be moved out
  // without touching the log.
  for (auto& r : Requests()) {
    if (r.service == service) out.push_back(std::move(r));
  }
  return out;
}

std::vector<RecordedRequest> LocalCloud::RequestsTo(
    Service service, const std::string& path) const {
  std::vector<RecordedRequest> out;
  // A path ending in "/" matches everything below it: "/a/" finds "/a/1", while "/a" finds only
  // "/a".
  bool prefix = !path.empty() && path.back() == '/';
  for (auto& r : Requests(service)) {
    std::string p = r.Path();
    if (p == path || (prefix && p.compare(0, path.size(), path) == 0)) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

void LocalCloud::ClearRequests() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->log.clear();
}

void LocalCloud::InjectFault(Endpoint endpoint, Fault fault) {
  // TakeFault hands a fault out before it lowers the count, so an entry with count 0 would still
  // strike once.
  if (fault.count <= 0) return;
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->faults[endpoint].push_back(std::move(fault));
}

void LocalCloud::ClearFaults() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  // Drops what is queued; a request that has already taken its fault carries on with it.
  impl_->faults.clear();
}

int LocalCloud::IdleCloses() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->idleCloses;
}

bool LocalCloud::WaitForIdleCloses(int count,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(impl_->lock);
  // Compares with the total since this object was made, which Start does not reset, so callers
  // wait for a total and not for new closes. False on time-out.
  return impl_->stopSignal.wait_for(
      guard, timeout, [&] { return impl_->idleCloses >= count; });
}

void LocalCloud::SetTlsBelow12(Service service, bool below12) {
  // Acts on an existing server only. Before the first Start it does nothing, and a new Start
  // applies the value from the options again.
  if (TlsServer* s = impl_->Server(service)) s->SetTlsBelow12(below12);
}

void LocalCloud::SetCertificate(Service service, CertChoice cert) {
  if (TlsServer* s = impl_->Server(service)) {
    s->SetCertificate(static_cast<int>(cert));
  }
}

uint64_t LocalCloud::FillerBytesSent(Service service) const {
  const TlsServer* s = impl_->Server(service);
  // Gives 0 before the first Start, when there is no server to ask.
  return s != nullptr ? s->FillerBytesSent() : 0;
}

void LocalCloud::SetNextAuthorizationCode(std::string code) {
  impl_->oauth.SetNextCode(std::move(code));
}

void LocalCloud::AdvanceClock(std::chrono::seconds by) {
  // Moves the clock of the token registry, which all three services were given.
  impl_->tokens.Advance(by);
}

std::vector<std::string> LocalCloud::IssuedCodes() const {
  return impl_->oauth.IssuedCodes();
}

std::vector<IssuedToken> LocalCloud::IssuedTokens() const {
  return impl_->tokens.All();
}

std::string LocalCloud::MintToken(const std::string& user,
                                  const std::string& clientId,
                                  const std::string& scope) {
  // Goes straight to the shared registry, so a test gets a token without the authorize and token
  // requests.
  return impl_->tokens.Issue(user, clientId, scope);
}

std::vector<PrintTask> LocalCloud::Tasks() const {
  return impl_->print.Tasks();
}

std::optional<PrintTask> LocalCloud::Task(const std::string& id) const {
  return impl_->print.Task(id);
}

bool LocalCloud::WaitForTask(const std::string& id,
                             std::chrono::milliseconds timeout,
                             PrintTask* task) const {
  return impl_->print.WaitForTask(id, timeout, task);
}

bool LocalCloud::WaitForTaskRecord(
    const std::string& id, std::chrono::milliseconds timeout,
    const std::function<bool(const nlohmann::json&)>& until,
    nlohmann::json* record) const {
  return impl_->print.WaitForRecord(id, timeout, until, record);
}

bool LocalCloud::ReleasePrint(const std::string& id) {
  return impl_->print.ReleasePrint(id);
}

bool LocalCloud::WaitForHeldIppSend(const std::string& id,
                                    std::chrono::milliseconds timeout) {
  return impl_->print.WaitForHeldIppSend(id, timeout);
}

bool LocalCloud::ReleaseIppSend(const std::string& id) {
  return impl_->print.ReleaseIppSend(id);
}

std::optional<std::string> LocalCloud::FileBytes(
    const std::string& fileId) const {
  return impl_->print.FileBytes(fileId);
}

// The reference stays valid only as long as this LocalCloud exists.
const CloudOptions& LocalCloud::Options() const { return impl_->options; }

}  // namespace skyquill::cloud
