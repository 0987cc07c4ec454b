// SPDX-License-Identifier: Apache-2.0
// A host whose cloud answers far more than any answer needs: every request
// kind ends its transfer at its bound, the host's memory and log stay where
// a normal print leaves them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "log_reader.h"

namespace skyquill::test {
namespace {

using cloud::Endpoint;
using cloud::Fault;
using cloud::Service;

constexpr uint64_t kMiB = 1024 * 1024;
// Peak resident set above a normal print's: the largest bound (the device
// list's 1 MiB) with the growth of the text that holds it, and some room.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine: each retry's text and
// every step of its growth stay resident.
constexpr long kMostExtraPeakKiB = 16 * 1024;
#else
constexpr long kMostExtraPeakKiB = 6 * 1024;
#endif
constexpr size_t kMostExtraLogBytes = 32 * 1024;
// Every request that met the fault together: far less than one answer.
constexpr uint64_t kMostFillerSent = 128 * kMiB;

struct KindCase {
  const char* name;
  Endpoint endpoint;
  Service service;
  const char* step;  // the host command whose call meets the answer
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class BoundedAnswerE2eTest : public E2eTest,
                             public ::testing::WithParamInterface<KindCase> {};

TEST_P(BoundedAnswerE2eTest, HugeOrEndlessAnswersEndAtTheBound) {
  const KindCase& kind = GetParam();
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string path = WriteInput("doc.prn", SamplePrintFile(100000));
  std::vector<std::string> print = {
      "init",        "start",   "Office", device.prodId, "upload", path,
      device.prodId, device.sn, "$job",   "0",           "0",      "cancel",
      "$task",       "stop",    "$job",   "uninit",      "peak"};
  const auto logBytes = [&] { return installation_->ReadLog().size(); };

  size_t before = logBytes();
  const HostResult normal = Run(print);
  ASSERT_EQ(normal.Line("upload")["rc"], 0) << normal.out;
  const long normalPeakKiB = normal.Line("peak").value("kib", -1L);
  ASSERT_GT(normalPeakKiB, 0) << normal.out;
  const size_t normalLogBytes = logBytes() - before;

  std::vector<std::vector<Fault>> variants = {{Fault::Filler(512 * kMiB, 100)},
                                              {Fault::Filler(0, 100)}};
  if (kind.endpoint == Endpoint::kToken) {
    // A failed code exchange holds each export for the whole sign-in wait:
    // one start whose attempts meet both answers in turn.
    print = {"init", "start", "Office", device.prodId, "uninit", "peak"};
    variants = {{Fault::Filler(512 * kMiB), Fault::Filler(0),
                 Fault::Filler(512 * kMiB)}};
  }
  for (const std::vector<Fault>& faults : variants) {
    SCOPED_TRACE(faults[0].fillerBytes ? "512 MiB announced first"
                                       : "chunked without end");
    cloud_->ClearFaults();
    // Every attempt of that kind meets one, retries included.
    for (const Fault& fault : faults) cloud_->InjectFault(kind.endpoint, fault);
    const uint64_t sentBefore = cloud_->FillerBytesSent(kind.service);
    const size_t recordsBefore = ErrorRecords("answer body above ");
    before = logBytes();

    const HostResult r = Run(print);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.Line(kind.step).value("rc", 0), 0) << r.out;
    const long peakKiB = r.Line("peak").value("kib", -1L);
    EXPECT_GT(peakKiB, 0) << r.out;
    EXPECT_LT(peakKiB - normalPeakKiB, kMostExtraPeakKiB)
        << "normal print " << normalPeakKiB << " KiB";
    EXPECT_LT(logBytes() - before, normalLogBytes + kMostExtraLogBytes)
        << "normal print " << normalLogBytes << " bytes";
    EXPECT_LT(cloud_->FillerBytesSent(kind.service) - sentBefore,
              kMostFillerSent);
    EXPECT_GT(ErrorRecords("answer body above "), recordsBefore);
  }
  cloud_->ClearFaults();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BoundedAnswerE2eTest,
    ::testing::Values(
        KindCase{"Token", Endpoint::kToken, Service::kOAuth, "start"},
        KindCase{"Devices", Endpoint::kDevices, Service::kSmartHome, "start"},
        KindCase{"Folder", Endpoint::kFolder, Service::kPrint, "upload"},
        KindCase{"Upload", Endpoint::kUpload, Service::kPrint, "upload"},
        KindCase{"Execute", Endpoint::kExecute, Service::kPrint, "upload"},
        KindCase{"Cancel", Endpoint::kCancel, Service::kPrint, "cancel"}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(E2eTest, LongAnswersAreRecordedAsTheirStartAndLength) {
  Start();
  const TestDevice device = cloud_.Device(0);
  const std::string path = WriteInput("doc.prn", SamplePrintFile(1000));
  // Within the bounds, so the transfers succeed and the answers are logged.
  const std::string devices(900 * 1024, 'd');
  const std::string folder(60 * 1024, 'f');
  cloud_->InjectFault(Endpoint::kDevices, Fault::Status(200, devices, 3));
  cloud_->InjectFault(Endpoint::kFolder, Fault::Status(200, folder));
  const size_t before = installation_->ReadLog().size();
  const HostResult r =
      Run({"init", "start", "Office", device.prodId, "upload", path,
           device.prodId, device.sn, "$job", "0", "0", "uninit"});
  EXPECT_NE(r.Line("start").value("rc", 0), 0) << r.out;
  EXPECT_NE(r.Line("upload").value("rc", 0), 0) << r.out;
  EXPECT_LT(installation_->ReadLog().size() - before, kMostExtraLogBytes);

  const std::string shown(4096, 'd');
  size_t deviceRecords = 0, folderRecords = 0;
  for (const LogEntry& entry : ReadLogFile(installation_->LogFile())) {
    if (entry.text ==
        "response: " + shown + "...(921600 bytes)(StartSkyquill)") {
      ++deviceRecords;
    }
    const std::string folderEnd =
        ",responseBody=" + std::string(4096, 'f') +
        "...(61440 bytes)(SkyquillSdk::PrintInterface::CreatePrintFileDir)";
    if (entry.text.size() > folderEnd.size() &&
        entry.text.compare(entry.text.size() - folderEnd.size(),
                           folderEnd.size(), folderEnd) == 0) {
      ++folderRecords;
    }
  }
  EXPECT_EQ(deviceRecords, 1u);
  EXPECT_EQ(folderRecords, 1u);
}

}  // namespace
}  // namespace skyquill::test
