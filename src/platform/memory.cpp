#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace trevok::platform {

void preferHugePages(const void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (start + huge - 1) & ~(huge - 1);
  const uintptr_t end = (start + size) & ~(huge - 1);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): page arithmetic
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace trevok::platform
