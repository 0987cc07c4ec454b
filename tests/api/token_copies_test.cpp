// SPDX-License-Identifier: Apache-2.0
// No copy of an access token is left in freed memory once a call ends: the
// smart-home token of StartSkyquill and the print-cloud token on the whole
// print path (PreparePrintInterface, PrintInterface, the header lines, the
// request runner's copy of them). Only the print-cloud cache keeps its one
// copy, by design.
//
// This test program replaces the global allocation functions: every block
// comes zeroed, so what a block holds when it is freed was written into it
// while it lived, and every block the watched thread frees is searched for
// text that could be a token; afterwards what was found is held against the
// tokens the cloud issued. libcurl's own buffers (malloc, not new) are out
// of reach.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "account_fixture.h"
#include "papyra_util.h"
#include "platform/secure_wipe.h"
#include "skyquill/skyquill.h"

namespace {

// A token's text after its "sq.": at least 42 characters of the cloud's
// alphabet. A cleared but unwiped string has lost only its first byte.
constexpr size_t kSample = 40;
constexpr size_t kMaxSamples = 64;

std::atomic<bool> g_watching{false};
std::atomic<std::thread::id> g_watchedThread{};
// Filled without allocating: this runs inside operator delete.
char g_samples[kMaxSamples][kSample];
std::atomic<size_t> g_sampleCount{0};

bool IsTokenChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Samples every run of kSample or more token characters.
void SampleRuns(const unsigned char* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    size_t run = 0;
    while (at + run < size && IsTokenChar(data[at + run])) ++run;
    if (run >= kSample) {
      const size_t slot = g_sampleCount.fetch_add(1);
      if (slot < kMaxSamples) std::memcpy(g_samples[slot], data + at, kSample);
    }
    at += run + 1;
  }
}

void* Allocate(size_t size) {
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  if (g_watching.load(std::memory_order_acquire) &&
      g_watchedThread.load() == std::this_thread::get_id()) {
    SampleRuns(static_cast<const unsigned char*>(block),
               malloc_usable_size(block));
  }
  std::free(block);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return std::calloc(1, size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::calloc(1, size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block);
}

namespace skyquill::account {
namespace {

class TokenCopiesTest : public SignInFixture {
 protected:
  void Watch() {
    g_sampleCount = 0;
    g_watchedThread = std::this_thread::get_id();
    g_watching.store(true, std::memory_order_release);
  }
  // Blocks freed with a piece of an issued token in them.
  int StopWatching() {
    g_watching.store(false, std::memory_order_release);
    const size_t samples = g_sampleCount.load();
    EXPECT_LE(samples, kMaxSamples) << "more runs than the watch keeps";
    int found = 0;
    for (size_t i = 0; i < samples && i < kMaxSamples; ++i) {
      const std::string sample(g_samples[i], kSample);
      for (const cloud::IssuedToken& issued : cloud_->IssuedTokens()) {
        if (issued.token.find(sample) != std::string::npos) {
          ++found;
          break;
        }
      }
    }
    return found;
  }
};

// The watch itself: a token text freed as it is counts, a wiped one not.
TEST_F(TokenCopiesTest, WatchSeesAnUnwipedCopy) {
  ASSERT_TRUE(StartAndBind());
  const std::string token = cloud_.PrintToken();
  Watch();
  {
    const std::string copy = token;
    // Kept, not folded away with its allocation.
    asm volatile("" : : "r"(copy.data()) : "memory");
  }
  EXPECT_EQ(StopWatching(), 1);
  Watch();
  {
    std::string copy = token;
    platform::WipeText(copy);
  }
  EXPECT_EQ(StopWatching(), 0);
}

TEST_F(TokenCopiesTest, NoCallLeavesACopyBehind) {
  ASSERT_TRUE(StartAndBind());
  const test::TestDevice device = cloud_.Device(0);
  const std::string data = "a page to print";
  Watch();
  std::string jobId;
  const int32_t started =
      StartSkyquill(SkyquillPrinter{"Office", device.prodId}, jobId);
  std::string taskId;
  // The first signs in for the print cloud, the second uses the cache, the
  // third renews the token an hour later.
  const int64_t now = PapyraUtil::TimeUtils::now_s();
  int32_t uploads[3] = {-1, -1, -1};
  for (int round = 0; round < 3; ++round) {
    if (round == 2) PapyraUtil::TimeUtils::SetNowForTesting(now + 3600);
    uploads[round] = SkyquillDataUpload(
        reinterpret_cast<const uint8_t*>(data.data()), data.size(),
        device.prodId, device.sn, SkyquillJob{jobId, 1, 0}, taskId);
  }
  const int32_t cancelled = CancelSkyquill(taskId);
  const int found = StopWatching();
  PapyraUtil::TimeUtils::ClearNowForTesting();
  ASSERT_EQ(started, kSuccess);
  for (int32_t uploaded : uploads) ASSERT_EQ(uploaded, kSuccess);
  ASSERT_EQ(cancelled, kSuccess);
  // Three sign-ins: the start's and two for the print cloud.
  ASSERT_EQ(TokenRequests(), 3u);
  EXPECT_EQ(found, 0) << "blocks freed with a token in them";
}

}  // namespace
}  // namespace skyquill::account
