#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void leaveToExit(std::shared_ptr<void> value) {
  static std::mutex mu;
  static auto* const left = new std::vector<std::shared_ptr<void>>();  // never freed, on purpose
  std::lock_guard lock(mu);
  left->push_back(std::move(value));
}

void reserveHeap() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator keeps no heap of its own kind.
#elif defined(__GLIBC__)
  // Each growth of the heap takes this much more than asked, and a trim keeps it.
  constexpr size_t pad = size_t{64} << 20;
  if (mallopt(M_TOP_PAD, static_cast<int>(pad)) == 0) return;
  // A thread that reads a list beside the requests allocates from this heap too, instead
  // of from an arena of its own that would start cold.
  mallopt(M_ARENA_MAX, 1);
  // Blocks below the mmap threshold come from the heap: take them until the heap grows
  // (by the pad), mark what it grew by, and give them back.
  constexpr size_t block = 64 << 10;
  void* const before = sbrk(0);
  std::vector<void*> taken;
  taken.reserve(8);
  for (int i = 0; i < 8 && sbrk(0) == before; ++i) {
    void* p = std::malloc(block);
    if (!p) break;
    taken.push_back(p);
  }
  void* const after = sbrk(0);
  const bool failed = reinterpret_cast<uintptr_t>(before) == UINTPTR_MAX;  // sbrk's (void*)-1
  if (after != before && !failed) {
    preferHugePages(before, static_cast<size_t>(static_cast<char*>(after) - static_cast<char*>(before)));
  }
  for (void* p : taken) std::free(p);
#endif
}

}  // namespace trevok::platform
