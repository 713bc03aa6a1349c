#include "platform/heap_policy.h"

#include <malloc.h>

namespace platform {

void ReuseLargeHeapBlocks() {
  constexpr int kLargeBlockBytes = 16 << 20;
  // Fixing the mmap threshold also ends glibc's moving of both limits.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
}

}  // namespace platform
