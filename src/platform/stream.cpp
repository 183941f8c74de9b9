#include "platform/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trevok::platform {

namespace {

// Large enough that a pipe's whole content comes in one read.
constexpr size_t kChunk = size_t{256} << 10;

}  // namespace

InputCopy::InputCopy(int fd, std::istream* in, std::ostream* copy, std::string name)
    : fd_(fd), in_(in), copy_(copy), name_(std::move(name)), buf_(kChunk) {
  // A pipe holds 64 KiB by default: each read then takes that much and wakes the writer.
  // A larger pipe (where the system allows it) takes a fast writer's output in fewer rounds;
  // a read still returns whatever has arrived.
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode))
    ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kChunk * 4));
}

size_t InputCopy::readSome(char* dst, size_t max) {
  if (error_) return 0;
  size_t n = 0;
  if (fd_ >= 0) {
    // One read: whatever has arrived is handed on (and copied) at once.
    ssize_t got;
    while ((got = ::read(fd_, dst, max)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
      error_ = Error("read " + name_ + ": " + std::strerror(errno));
      // The reading stream sees the failure as a bad stream, not as the end of the input.
      throw *error_;
    }
    n = static_cast<size_t>(got);
  } else if (in_ != nullptr) {
    std::streambuf* sb = in_->rdbuf();
    if (sb != nullptr && !traits_type::eq_int_type(sb->sgetc(), traits_type::eof())) {
      // What the stream holds already, at least one byte, without waiting for more.
      std::streamsize avail = std::max<std::streamsize>(sb->in_avail(), 1);
      n = static_cast<size_t>(sb->sgetn(dst, std::min<std::streamsize>(avail, static_cast<std::streamsize>(max))));
    }
  }
  if (n > 0 && copy_ != nullptr && !copyLost_) {
    copy_->write(dst, static_cast<std::streamsize>(n));
    copy_->flush();
    copyLost_ = !*copy_;
  }
  return n;
}

InputCopy::int_type InputCopy::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  size_t n = readSome(buf_.data(), buf_.size());
  if (n == 0) return traits_type::eof();
  setg(buf_.data(), buf_.data(), buf_.data() + n);
  return traits_type::to_int_type(buf_[0]);
}

// Large reads go straight into the reader's memory, read by read.
std::streamsize InputCopy::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    if (gptr() < egptr()) {
      std::streamsize k = std::min<std::streamsize>(n - done, egptr() - gptr());
      std::memcpy(s + done, gptr(), static_cast<size_t>(k));
      gbump(static_cast<int>(k));
      done += k;
      continue;
    }
    size_t rest = static_cast<size_t>(n - done);
    if (rest < buf_.size()) {
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      continue;
    }
    size_t got = readSome(s + done, rest);
    if (got == 0) break;
    done += static_cast<std::streamsize>(got);
  }
  return done;
}

InputFile::InputFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Error("open " + path + ": " + std::strerror(errno));
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace trevok::platform
