// SPDX-License-Identifier: Apache-2.0
// What a test can make an endpoint do instead of (or before) answering.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace skyquill::cloud {

// The endpoints faults attach to.
enum class Endpoint {
  kAuthorize,
  kToken,
  kDevices,
  kFolder,
  kUpload,
  kExecute,
  kCancel,
};

const char* EndpointName(Endpoint endpoint);

// How the service ends a connection of its own accord.
enum class CloseStyle {
  kCloseNotify,  // TLS close_notify, then FIN: what a TLS server does
  kFinOnly,      // FIN without close_notify
  kReset,        // RST
};

struct Fault {
  enum class Kind {
    kStatus,    // answer `status` with `body`; the request is not processed
    kDelay,     // wait `delay`, then answer normally
    kClose,     // read the request, close the connection without an answer
    kTruncate,  // answer normally (or `body` when set) but stop halfway
    kRedirect,  // answer `status` (302) with Location `location`
    kThrow,     // test-only: the handler fails with an exception, as a bug
                // would; the cloud must answer 500 and serve on
    kHoldPrint,  // execute only: answer normally, but the task stays queued
                 // until LocalCloud::ReleasePrint, whatever the print delay
    kGather,     // answer normally once `count` such requests are all
                 // waiting at once (at most 30 s), so they overlap for sure
    kHoldIppSend,  // execute only: the task's Print-Job to its IPP printer
                   // stops with the whole job sent and the printer's answer
                   // unread, until LocalCloud::ReleaseIppSend
    kMissIppPolls,  // execute only: the task's first `polls` job-state polls
                    // go unanswered, as from a printer that is away a while
    kFiller,     // answer 200 with `fillerBytes` bytes made while they are
                 // sent, Content-Length announced; 0: chunked without end
    kCloseWhenIdle,  // answer normally without "Connection: close", then
                     // close the connection in `closeStyle` once it has been
                     // idle for `idle` (0: right behind the answer)
    kStallAfterHead,  // send the answer's head, then nothing more; the
                      // connection stays open until the client leaves
    kStallMidBody,    // the same after half of the body
  };

  Kind kind = Kind::kStatus;
  int count = 1;  // how many of the next requests get it
  int status = 500;
  std::string body;
  std::string contentType = "application/json";
  std::string location;
  std::chrono::milliseconds delay{0};  // also honoured before kStatus etc.
  int group = 0;                       // kGather: requests in each group
  int polls = 0;                       // kMissIppPolls
  uint64_t fillerBytes = 0;            // kFiller
  bool fillerInHeader = false;  // kFiller: header lines without end instead
  std::chrono::milliseconds idle{0};   // kCloseWhenIdle
  CloseStyle closeStyle = CloseStyle::kCloseNotify;

  static Fault Status(int status, std::string body, int count = 1);
  static Fault Delay(std::chrono::milliseconds delay, int count = 1);
  static Fault Close(int count = 1);
  static Fault Truncate(int count = 1, std::string body = {});
  static Fault Redirect(std::string location, int count = 1, int status = 302);
  static Fault Throw(int count = 1);
  static Fault HoldPrint(int count = 1);
  // Each run of `count` requests is a group; give an endpoint groups of one
  // size only.
  static Fault Gather(int count);
  static Fault HoldIppSend(int count = 1);
  static Fault MissIppPolls(int polls, int count = 1);
  // An answer of `bytes` filler bytes, or (0) one that never ends; nothing
  // of it is held in memory.
  static Fault Filler(uint64_t bytes, int count = 1);
  static Fault CloseWhenIdle(std::chrono::milliseconds idle,
                             CloseStyle style = CloseStyle::kCloseNotify,
                             int count = 1);
  static Fault StallAfterHead(int count = 1);
  static Fault StallMidBody(int count = 1);
};

}  // namespace skyquill::cloud
