// Memory hints for large buffers.
#pragma once

#include <cstddef>
#include <memory>

namespace trevok::platform {

// Asks the kernel to back the 2 MiB-aligned middle of a large buffer that is about to be
// filled with huge pages: one page fault for each 2 MiB instead of one for each 4 KiB,
// which is most of the cost of filling a fresh buffer on a virtual machine. A hint only:
// nothing changes where the system does not offer it, and small buffers are left alone.
void preferHugePages(const void* data, size_t size);

// Called once, before a command reads the server's answers: the heap grows in steps of
// 64 MiB of address space (memory is taken only as it is touched), the first of them backed
// by huge pages where the system offers them. A command reading a list of ten thousand
// items allocates tens of thousands of small texts, and on a virtual machine the page
// faults of a heap touched 4 KiB at a time cost as much as reading the answer.
void reserveHeap();

// Keeps a value until the process ends, never destroying it: at exit the system takes its
// memory back at once, where freeing a list of ten thousand records one text at a time
// costs as much as writing the list out. Only for a process that ends with its command.
void leaveToExit(std::shared_ptr<void> value);

}  // namespace trevok::platform
