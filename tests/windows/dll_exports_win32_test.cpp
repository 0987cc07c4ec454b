// SPDX-License-Identifier: Apache-2.0
// The exports of skyquill.dll called through LoadLibraryW and GetProcAddress,
// as a host calls them: the refusals that need no account service, with the
// host's std::string objects crossing the DLL boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "skyquill/skyquill.h"

#include <windows.h>

namespace {

using UninitFn = void (*)();
using StartFn = int32_t (*)(const SkyquillPrinter&, std::string&);
using UploadFn = int32_t (*)(const uint8_t*, uint64_t, const std::string&,
                             const std::string&, const SkyquillJob&,
                             std::string&);
using CancelFn = int32_t (*)(const std::string&);
using StopFn = int32_t (*)(const std::string&);

class DllExportsWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe);
    path.resize(path.find_last_of(L'\\') + 1);
    path += L"skyquill.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
    uninit_ = Export<UninitFn>("UninitLumoModule");
    start_ = Export<StartFn>("StartSkyquill");
    upload_ = Export<UploadFn>("SkyquillDataUpload");
    cancel_ = Export<CancelFn>("CancelSkyquill");
    stop_ = Export<StopFn>("StopSkyquill");
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  template <typename Fn>
  Fn Export(const char* name) {
    auto fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(module_, name)));
    EXPECT_NE(fn, nullptr) << name << " is not exported";
    return fn;
  }

  HMODULE module_ = nullptr;
  UninitFn uninit_ = nullptr;
  StartFn start_ = nullptr;
  UploadFn upload_ = nullptr;
  CancelFn cancel_ = nullptr;
  StopFn stop_ = nullptr;
};

// Each refusal comes before the binding is asked for, so no account service
// is needed to see it; the out text stays as the host left it.
TEST_F(DllExportsWin32, UploadRefusesItsArgumentsBeforeAnythingElse) {
  const uint8_t bytes[] = {'%', 'P', 'D', 'F', 0, 1};
  struct Case {
    const char* name;
    const uint8_t* data;
    uint64_t size;
    std::string productId, deviceId, jobId;
    int32_t expected;
  };
  const Case cases[] = {
      {"null data with a size", nullptr, 1, "SQ-P100", "SN1", "job",
       skyquill::kPrintTransportFailed},
      {"size no body can hold", bytes, std::numeric_limits<uint64_t>::max(),
       "SQ-P100", "SN1", "job", skyquill::kPrintTransportFailed},
      {"product not UTF-8", bytes, sizeof(bytes), "SQ-\xff", "SN1", "job",
       skyquill::kJsonReadError},
      {"device not UTF-8", bytes, sizeof(bytes), "SQ-P100", "SN\xc3", "job",
       skyquill::kJsonReadError},
      {"job not UTF-8", bytes, sizeof(bytes), "SQ-P100", "SN1", "j\x80",
       skyquill::kJsonReadError},
      {"device with CR LF", bytes, sizeof(bytes), "SQ-P100",
       "SN1\r\nX-Extra: 1", "job", skyquill::kHeaderTextRefused},
      {"device with a lone LF", bytes, sizeof(bytes), "SQ-P100", "SN1\n", "job",
       skyquill::kHeaderTextRefused},
      // Valid arguments go on to the print-cloud token, which an unbound
      // module cannot have.
      {"valid, unbound", bytes, sizeof(bytes), "SQ-P100", "SN1", "job",
       skyquill::kNoPrintCloudToken},
      {"empty data, unbound", nullptr, 0, "SQ-P100", "SN1", "job",
       skyquill::kNoPrintCloudToken},
  };
  ASSERT_NE(upload_, nullptr);
  for (const Case& c : cases) {
    SkyquillJob job;
    job.jobId = c.jobId;
    std::string taskId = "as the host left it";
    EXPECT_EQ(upload_(c.data, c.size, c.productId, c.deviceId, job, taskId),
              c.expected)
        << c.name;
    EXPECT_EQ(taskId, "as the host left it") << c.name;
  }
}

TEST_F(DllExportsWin32, UnboundModuleRefusesStartAndCancel) {
  ASSERT_NE(start_, nullptr);
  ASSERT_NE(cancel_, nullptr);
  ASSERT_NE(stop_, nullptr);
  ASSERT_NE(uninit_, nullptr);
  // Before any InitLumoModule, and after an UninitLumoModule that had
  // nothing to release.
  for (const bool uninitFirst : {false, true}) {
    SCOPED_TRACE(uninitFirst ? "after UninitLumoModule" : "fresh");
    if (uninitFirst) uninit_();
    SkyquillPrinter printer;
    printer.productId = "SQ-P100";
    std::string jobId = "unchanged";
    EXPECT_EQ(start_(printer, jobId), skyquill::kAccountNotBound);
    EXPECT_EQ(jobId, "unchanged");
    EXPECT_EQ(cancel_("task-1"), skyquill::kNoPrintCloudToken);
    EXPECT_EQ(stop_("any text"), skyquill::kSuccess);
  }
}

}  // namespace
