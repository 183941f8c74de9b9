// The bytes of one report, read whole. The bytes are followed by zeroed padding so that
// the JSON parser may read a little past the end of any line without copying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>

#include "base/error.h"

namespace trevok::ingest {

class Buffer {
 public:
  static constexpr size_t kPadding = 64;

  // Large buffers ask the kernel for transparent huge pages (Huge, the default). Small
  // leaves that advice out; it is there so that a benchmark can measure what the advice
  // gains (bench/paths_bench.cpp).
  enum class Pages : uint8_t { Huge, Small };

  Buffer() = default;
  explicit Buffer(Pages pages) : pages_(pages) {}
  explicit Buffer(std::string_view bytes);
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

  void append(std::string_view bytes);
  // Drops the first n bytes (the rest moves to the front).
  void erasePrefix(size_t n);
  // Room for at least n more bytes at the end; commit(k) then adds the first k of them.
  char* prepare(size_t n);
  void commit(size_t n);

 private:
  void grow(size_t minCapacity);
  void release();
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // not counting the padding
  bool mapped_ = false;
  Pages pages_ = Pages::Huge;
};

// Thrown by the readers when the input itself cannot be read, so that the caller can
// return that error as it is rather than as a parse error.
struct ReadFailure {
  Error error;
};

// Reads up to n more bytes of a stream into b; returns how many (0 at the end). Throws
// ReadFailure on a read error.
size_t ReadSome(std::istream& in, Buffer& b, size_t n);

// Reads a stream to its end, after what b already holds. Throws ReadFailure.
void ReadRest(std::istream& in, Buffer& b);

// Reads a stream to its end. A read error is thrown as trevok::Error.
Buffer ReadAll(std::istream& in);
// Reads a file descriptor to its end (no stream buffering in between).
Buffer ReadAll(int fd);

}  // namespace trevok::ingest
