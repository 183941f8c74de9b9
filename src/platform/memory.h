// Memory hints for large buffers.
#pragma once

#include <cstddef>

namespace trevok::platform {

// Asks the kernel to back the 2 MiB-aligned middle of a large buffer that is about to be
// filled with huge pages: one page fault for each 2 MiB instead of one for each 4 KiB,
// which is most of the cost of filling a fresh buffer on a virtual machine. A hint only:
// nothing changes where the system does not offer it, and small buffers are left alone.
void preferHugePages(const void* data, size_t size);

}  // namespace trevok::platform
