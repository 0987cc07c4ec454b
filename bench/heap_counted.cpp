// SPDX-License-Identifier: Apache-2.0
// The heap figure of skyquill-bench-cycles-host: the allocation functions of
// the whole process (the library's and libcurl's included) are these, and
// they count the usable bytes of every live block. The allocator's own
// figure also moves with blocks that its caches and fragmented pages hold,
// which hides a growth of a hundred bytes a cycle.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "bench_child.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<int64_t> g_liveBytes{0};

void* Counted(void* block) {
  if (block != nullptr) {
    g_liveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(block)),
                          std::memory_order_relaxed);
  }
  return block;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) {
  return Counted(__libc_calloc(count, size));
}

void free(void* block) {
  if (block == nullptr) return;
  g_liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)),
                        std::memory_order_relaxed);
  __libc_free(block);
}

void* realloc(void* block, size_t size) {
  const int64_t before =
      block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  void* grown = __libc_realloc(block, size);
  if (grown != nullptr) {
    g_liveBytes.fetch_add(
        static_cast<int64_t>(malloc_usable_size(grown)) - before,
        std::memory_order_relaxed);
  } else if (size == 0 && block != nullptr) {
    g_liveBytes.fetch_sub(before, std::memory_order_relaxed);
  }
  return grown;
}

void* memalign(size_t alignment, size_t size) {
  return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
  return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* block = Counted(__libc_memalign(alignment, size));
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) {
  const long page = sysconf(_SC_PAGESIZE);
  return Counted(__libc_memalign(static_cast<size_t>(page), size));
}

}  // extern "C"

namespace skyquill::bench {

uint64_t HeapInUseBytes() {
  const int64_t live = g_liveBytes.load(std::memory_order_relaxed);
  return live > 0 ? static_cast<uint64_t>(live) : 0;
}

}  // namespace skyquill::bench
