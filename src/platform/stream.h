// An input stream for readers of large inputs: a file or standard input handed on read by
// read, as the bytes arrive, and optionally copied to an output stream as they are read.
#pragma once

#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace trevok::platform {

//
// A descriptor is read on a thread of its own, a few chunks ahead of the reader of the
// stream: the waiting for the writer, the system's copying out of a pipe and the copy on
// are off the thread that parses. The bytes, the copy and a read error come in the same
// order as when read in place; the reading thread stops with the object.
class InputCopy : public std::streambuf {
 public:
  // Reads the descriptor fd (which it does not close), or, with fd -1, the stream in, and
  // copies every byte read to copy when one is given. name names the input in read errors.
  InputCopy(int fd, std::istream* in, std::ostream* copy, std::string name);
  ~InputCopy() override;
  InputCopy(const InputCopy&) = delete;
  InputCopy& operator=(const InputCopy&) = delete;

  // The error that ended the reading early, if any: a reader that sees its stream fail
  // reports this rather than its own text.
  const std::optional<Error>& readError() const { return error_; }
  // Whether the copy's stream failed (its reader went away): the copying stopped there, and
  // the reading went on.
  bool copyLost() const;

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;

 private:
  // Reads what has arrived (at most max bytes) into dst and copies it on; 0 at the end.
  // Sets readFailure_ when the read fails.
  size_t readSome(char* dst, size_t max);
  // The reading thread's loop, and its stop.
  void readAhead();
  void stop();
  void poke() const;  // interrupts the reading thread's wait for input
  // The next chunk read ahead in the get area; false at the end (throws a read error).
  bool nextChunk();
  // Throws the reading's failure, if any, as the stream's error.
  void throwReadFailure();

  int fd_;
  std::istream* in_;
  std::ostream* copy_;
  std::string name_;
  std::vector<char> buf_;
  std::optional<Error> error_;
  std::optional<Error> readFailure_;  // of the reading, before the stream's reader sees it
  bool copyLost_ = false;

  // Read ahead (fd only): chunks go from free_ to full_ (with their sizes) on the reading
  // thread and back once read, all under mu_. wake_ interrupts its wait for input.
  struct Chunk {
    std::vector<char> bytes;
    size_t size = 0;
  };
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Chunk> full_;
  std::vector<Chunk> free_;
  Chunk current_;  // the one in the get area
  bool ended_ = false;
  bool stopping_ = false;
  bool readerWaits_ = false;  // for a free chunk
  bool streamWaits_ = false;  // the stream's reader, for a full one
  int wake_ = -1;
  std::thread reader_;
};

// A file opened for reading; the descriptor is closed with the object. Throws Error
// ("open PATH: reason") when the file cannot be opened.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace trevok::platform
