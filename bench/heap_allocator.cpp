// SPDX-License-Identifier: Apache-2.0
// The heap figure of skyquill-bench-host: glibc's own accounting, with
// nothing in the allocation path that could slow the timed calls.
#include <malloc.h>

#include "bench_child.h"

namespace skyquill::bench {

uint64_t HeapInUseBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace skyquill::bench
