#include "ingest/buffer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/error.h"

namespace trevok::ingest {

namespace {
constexpr size_t kFirstChunk = 64 * 1024;
}

Buffer::Buffer(std::string_view bytes) { append(bytes); }

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Buffer::~Buffer() { std::free(data_); }

// realloc rather than new+copy: large blocks are moved by remapping pages, so a report
// of hundreds of MB is never held twice while it is read.
void Buffer::grow(size_t minCapacity) {
  size_t cap = capacity_ == 0 ? kFirstChunk : capacity_;
  while (cap < minCapacity) cap += cap / 2 + kFirstChunk;
  auto* p = static_cast<char*>(std::realloc(data_, cap + kPadding));
  if (p == nullptr) throw std::bad_alloc();
  data_ = p;
  capacity_ = cap;
  std::memset(data_ + size_, 0, kPadding);
}

char* Buffer::prepare(size_t n) {
  if (data_ == nullptr || capacity_ - size_ < n) grow(size_ + n);
  return data_ + size_;
}

void Buffer::commit(size_t n) {
  size_ += n;
  std::memset(data_ + size_, 0, kPadding);
}

void Buffer::append(std::string_view bytes) {
  char* p = prepare(bytes.size());
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  commit(bytes.size());
}

Buffer ReadAll(std::istream& in) {
  Buffer b;
  size_t chunk = kFirstChunk;
  while (in) {
    char* p = b.prepare(chunk);
    in.read(p, static_cast<std::streamsize>(chunk));
    b.commit(static_cast<size_t>(in.gcount()));
    if (chunk < (size_t{8} << 20)) chunk *= 2;
  }
  if (in.bad()) throw Error("read report: input/output error");
  return b;
}

Buffer ReadAll(int fd) {
  Buffer b;
  size_t chunk = kFirstChunk;
  for (;;) {
    char* p = b.prepare(chunk);
    ssize_t n = ::read(fd, p, chunk);
    if (n < 0) {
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
