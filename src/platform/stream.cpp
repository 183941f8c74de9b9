#include "platform/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace trevok::platform {

namespace {

// Large enough that a pipe's whole content comes in one read.
constexpr size_t kChunk = size_t{256} << 10;
// Chunks read ahead of the stream's reader (one of them in its hands).
constexpr size_t kAhead = 4;

}  // namespace

InputCopy::InputCopy(int fd, std::istream* in, std::ostream* copy, std::string name)
    : fd_(fd), in_(in), copy_(copy), name_(std::move(name)) {
  if (fd_ >= 0) {
    // A pipe holds 64 KiB by default: each read then takes that much and wakes the writer.
    // A larger pipe (where the system allows it) takes a fast writer's output in fewer
    // rounds; a read still returns whatever has arrived.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kChunk * 4));
    wake_ = ::eventfd(0, EFD_CLOEXEC);
  }
  if (wake_ >= 0) {
    try {
      for (size_t i = 0; i < kAhead; ++i) free_.push_back(Chunk{std::vector<char>(kChunk), 0});
      reader_ = std::thread([this] { readAhead(); });
      return;
    } catch (const std::exception&) {
      // No thread to be had: read in place.
      free_.clear();
      ::close(wake_);
      wake_ = -1;
    }
  }
  buf_.resize(kChunk);
}

InputCopy::~InputCopy() {
  stop();
  if (wake_ >= 0) ::close(wake_);
}

bool InputCopy::copyLost() const {
  std::lock_guard lock(mu_);
  return copyLost_;
}

size_t InputCopy::readSome(char* dst, size_t max) {
  size_t n = 0;
  if (fd_ >= 0) {
    // One read: whatever has arrived is handed on (and copied) at once.
    ssize_t got;
    while ((got = ::read(fd_, dst, max)) < 0 && errno == EINTR) {
    }
    if (got < 0) {
      readFailure_ = Error("read " + name_ + ": " + std::strerror(errno));
      return 0;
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
  if (n > 0 && copy_ != nullptr) {
    std::unique_lock lock(mu_);
    if (!copyLost_) {
      lock.unlock();
      copy_->write(dst, static_cast<std::streamsize>(n));
      copy_->flush();
      const bool lost = !*copy_;
      lock.lock();
      copyLost_ = lost;
    }
  }
  return n;
}

void InputCopy::readAhead() {
  for (;;) {
    Chunk c;
    {
      std::unique_lock lock(mu_);
      readerWaits_ = true;
      cv_.wait(lock, [this] { return stopping_ || !free_.empty(); });
      readerWaits_ = false;
      if (stopping_) return;
      c = std::move(free_.back());
      free_.pop_back();
    }
    // A chunk is handed on when it is full, or as soon as the stream's reader waits for
    // it: a reader busy with the last one leaves it to fill (handing on each read of a
    // fast writer's output would cost a wake-up each). Each read is copied on at once.
    c.size = 0;
    bool end = false;
    for (;;) {
      // Input, the stop, or the stream's reader asking for what has been read so far. A
      // failed wait leaves it to the read to report.
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
      }
      if (fds[1].revents != 0) {
        std::uint64_t asked = 0;
        while (::read(wake_, &asked, sizeof asked) < 0 && errno == EINTR) {
        }
        std::lock_guard lock(mu_);
        if (stopping_) return;
        if (c.size > 0 && streamWaits_) break;
        continue;
      }
      const size_t n = readSome(c.bytes.data() + c.size, c.bytes.size() - c.size);
      c.size += n;
      end = n == 0;
      std::lock_guard lock(mu_);
      if (end || c.size == c.bytes.size() || streamWaits_) break;
    }
    bool wake = false;
    {
      std::lock_guard lock(mu_);
      if (c.size > 0) full_.push_back(std::move(c));
      ended_ = end;
      wake = streamWaits_;
    }
    if (wake) cv_.notify_all();
    if (end) return;
  }
}

void InputCopy::poke() const {
  const std::uint64_t one = 1;
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void InputCopy::stop() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  poke();
  reader_.join();
}

void InputCopy::throwReadFailure() {
  if (!readFailure_) return;
  error_ = readFailure_;
  // The reading stream sees the failure as a bad stream, not as the end of the input.
  throw *error_;
}

bool InputCopy::nextChunk() {
  if (error_) return false;
  std::unique_lock lock(mu_);
  if (!current_.bytes.empty()) {
    free_.push_back(std::move(current_));
    current_ = Chunk{};
    if (readerWaits_) cv_.notify_all();
  }
  if (full_.empty() && !ended_) {
    streamWaits_ = true;
    // The reading thread may hold bytes while it waits for more input.
    if (!readerWaits_) poke();
    cv_.wait(lock, [this] { return !full_.empty() || ended_; });
    streamWaits_ = false;
  }
  if (full_.empty()) {
    lock.unlock();
    stop();
    throwReadFailure();
    return false;
  }
  current_ = std::move(full_.front());
  full_.pop_front();
  setg(current_.bytes.data(), current_.bytes.data(), current_.bytes.data() + current_.size);
  return true;
}

InputCopy::int_type InputCopy::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (wake_ >= 0) return nextChunk() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  if (error_) return traits_type::eof();
  size_t n = readSome(buf_.data(), buf_.size());
  throwReadFailure();
  if (n == 0) return traits_type::eof();
  setg(buf_.data(), buf_.data(), buf_.data() + n);
  return traits_type::to_int_type(buf_[0]);
}

// Large reads in place go straight into the reader's memory, read by read.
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
    if (wake_ >= 0 || error_ || rest < buf_.size()) {
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      continue;
    }
    size_t got = readSome(s + done, rest);
    throwReadFailure();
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
