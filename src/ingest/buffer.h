// The bytes of one report, read whole. The bytes are followed by zeroed padding so that
// the JSON parser may read a little past the end of any line without copying it.
#pragma once

#include <cstddef>
#include <istream>
#include <string_view>

namespace trevok::ingest {

class Buffer {
 public:
  static constexpr size_t kPadding = 64;

  Buffer() = default;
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
  // Room for at least n more bytes at the end; commit(k) then adds the first k of them.
  char* prepare(size_t n);
  void commit(size_t n);

 private:
  void grow(size_t minCapacity);
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // not counting the padding
};

// Reads a stream to its end. A read error is thrown as trevok::Error.
Buffer ReadAll(std::istream& in);
// Reads a file descriptor to its end (no stream buffering in between).
Buffer ReadAll(int fd);

}  // namespace trevok::ingest
