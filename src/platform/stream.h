// An input stream for readers of large inputs: a file or standard input handed on read by
// read, as the bytes arrive, and optionally copied to an output stream as they are read.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/error.h"

namespace trevok::platform {

class InputCopy : public std::streambuf {
 public:
  // Reads the descriptor fd (which it does not close), or, with fd -1, the stream in, and
  // copies every byte read to copy when one is given. name names the input in read errors.
  InputCopy(int fd, std::istream* in, std::ostream* copy, std::string name);

  // The error that ended the reading early, if any: a reader that sees its stream fail
  // reports this rather than its own text.
  const std::optional<Error>& readError() const { return error_; }
  // Whether the copy's stream failed (its reader went away): the copying stopped there, and
  // the reading went on.
  bool copyLost() const { return copyLost_; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;

 private:
  // Reads what has arrived (at most max bytes) into dst and copies it on; 0 at the end.
  size_t readSome(char* dst, size_t max);

  int fd_;
  std::istream* in_;
  std::ostream* copy_;
  std::string name_;
  std::vector<char> buf_;
  std::optional<Error> error_;
  bool copyLost_ = false;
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
