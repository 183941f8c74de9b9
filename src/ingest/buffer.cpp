/*
 * Keeps a report's bytes in one growing block, on the heap while small and in an anonymous mapping
 * once large, and fills it from a stream or a file descriptor. Writers call prepare for room,
 * write there, then commit what arrived. The block is capacity_ + kPadding bytes long, and commit
 * zeroes the padding after the new end, which the write may have overwritten. The readers repeat
 * this cycle with growing chunks until the input ends.
 */
#include "ingest/buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/error.h"

namespace trevok::ingest {

namespace {
constexpr size_t kFirstChunk = size_t{64} * 1024;
}

Buffer::Buffer(std::string_view bytes) { append(bytes); }

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      pages_(other.pages_) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
    pages_ = other.pages_;
  }
  return *this;
}

Buffer::~Buffer() { release(); }

namespace {

constexpr size_t kMapped = size_t{1} << 20;  // from this capacity on, memory is mapped

void* mapBytes(size_t n) {
  void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

// A report of hundreds of MB is written into fresh memory; with 4 KiB pages the page
// faults alone cost as much as parsing. Transparent huge pages cut their number by 512.
void adviseHuge(void* p, size_t n) {
#ifdef MADV_HUGEPAGE
  ::madvise(p, n, MADV_HUGEPAGE);
#endif
}

}  // namespace

// Large buffers are mappings grown with mremap: the pages move without being copied, so
// a report of hundreds of MB is never held twice while it is read.
void Buffer::grow(size_t minCapacity) {
  // A first request for 65536 bytes steps through 4096, 10240, 19456, 33280 and 54016 to 85120.
  size_t cap = capacity_ == 0 ? size_t{4096} : capacity_;
  while (cap < minCapacity) cap += cap / 2 + 4096;
  size_t bytes = cap + kPadding;
  char* p;
  if (cap < kMapped) {
    // If realloc fails, the old block and the members are unchanged, so the destructor can still
    // free it.
    p = static_cast<char*>(std::realloc(data_, bytes));
    if (p == nullptr) throw std::bad_alloc();
  } else if (!mapped_) {
    p = static_cast<char*>(mapBytes(bytes));
    if (pages_ == Pages::Huge) adviseHuge(p, bytes);
    // Only committed bytes move to the mapping; anything written after prepare but not yet
    // committed is lost.
    if (size_ > 0) std::memcpy(p, data_, size_);
    std::free(data_);
    mapped_ = true;
  } else {
    // The old length must match the existing mapping, so capacity_ is updated only after this
    // call.
    void* q = ::mremap(data_, capacity_ + kPadding, bytes, MREMAP_MAYMOVE);
    if (q == MAP_FAILED) throw std::bad_alloc();
    p = static_cast<char*>(q);
    if (pages_ == Pages::Huge) adviseHuge(p, bytes);
  }
  data_ = p;
  capacity_ = cap;
  std::memset(data_ + size_, 0, kPadding);
}

void Buffer::release() {
  if (mapped_) {
    ::munmap(data_, capacity_ + kPadding);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  mapped_ = false;
}

char* Buffer::prepare(size_t n) {
  // The null check allocates even for n == 0, so that commit(0) has padding to zero. Growth may
  // move the block and invalidate earlier pointers.
  if (data_ == nullptr || capacity_ - size_ < n) grow(size_ + n);
  return data_ + size_;
}

// n must not exceed the room obtained from prepare; it is not checked here.
void Buffer::commit(size_t n) {
  size_ += n;
  std::memset(data_ + size_, 0, kPadding);
}

void Buffer::erasePrefix(size_t n) {
  if (n == 0) return;
  if (n < size_) std::memmove(data_, data_ + n, size_ - n);
  size_ = n < size_ ? size_ - n : 0;
  std::memset(data_ + size_, 0, kPadding);
}

// bytes must not point into this buffer, since prepare may move the block before the copy.
void Buffer::append(std::string_view bytes) {
  char* p = prepare(bytes.size());
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  commit(bytes.size());
}

size_t ReadSome(std::istream& in, Buffer& b, size_t n) {
  // A short read sets eof and fail, so the next call ends here with 0; only bad means an error.
  if (!in) {
    if (in.bad()) throw ReadFailure{Error("read report: input/output error")};
    return 0;
  }
  char* p = b.prepare(n);
  in.read(p, static_cast<std::streamsize>(n));
  auto got = static_cast<size_t>(in.gcount());
  // Committed before the error check, so bytes that arrived ahead of a failure stay in b.
  b.commit(got);
  if (in.bad()) throw ReadFailure{Error("read report: input/output error")};
  return got;
}

void ReadRest(std::istream& in, Buffer& b) {
  size_t chunk = kFirstChunk;
  while (ReadSome(in, b, chunk) > 0) {
    // Doubles from 64 KiB up to 8 MiB, reached after seven full rounds.
    if (chunk < (size_t{8} << 20)) chunk *= 2;
  }
}

Buffer ReadAll(std::istream& in) {
  Buffer b;
  try {
    ReadRest(in, b);
  } catch (const ReadFailure& f) {
    throw f.error;
  }
  return b;
}

Buffer ReadAll(int fd) {
  Buffer b;
  size_t chunk = kFirstChunk;
  for (;;) {
    char* p = b.prepare(chunk);
    ssize_t n = ::read(fd, p, chunk);
    if (n < 0) {
      // Nothing was committed, so the retry reads into the same place.
      if (errno == EINTR) continue;
      throw Error(std::string("read report: ") + std::strerror(errno));
    }
    if (n == 0) break;
    b.commit(static_cast<size_t>(n));
    if (chunk < (size_t{8} << 20)) chunk *= 2;
  }
  return b;
}

}  // namespace trevok::ingest
