// The input of a report read from a descriptor: the bytes and their copy in order, what
// was read handed on while the writer pauses, a read error at its place, and a stop that
// does not wait for a writer that never ends.
#include "platform/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace trevok::platform {
namespace {

using namespace std::chrono_literals;

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    closeWriter();
    if (r >= 0) ::close(r);
  }
  void closeWriter() {
    if (w >= 0) ::close(w);
    w = -1;
  }
  void write(std::string_view s) const {
    while (!s.empty()) {
      ssize_t n = ::write(w, s.data(), s.size());
      ASSERT_GT(n, 0);
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
};

std::string readAll(std::istream& in) {
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A stream whose writes fail from the first.
class FailingBuf : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(InputCopyTest, TheBytesAndTheirCopyArriveWholeAndInOrder) {
  // Several MB in writes of every size, some pauses: more than the chunks read ahead.
  std::string input;
  std::mt19937 rng(7);
  while (input.size() < (size_t{3} << 20)) input += "line " + std::to_string(rng()) + "\n";
  Pipe p;
  std::thread writer([&] {
    std::mt19937 sizes(11);
    for (size_t at = 0; at < input.size();) {
      size_t n = std::min<size_t>(input.size() - at, 1 + sizes() % 300000);
      p.write(std::string_view(input).substr(at, n));
      at += n;
      if (sizes() % 8 == 0) std::this_thread::sleep_for(1ms);
    }
    p.closeWriter();
  });
  std::ostringstream copy;
  InputCopy source(p.r, nullptr, &copy, "stdin");
  std::istream in(&source);
  // Reads of both kinds: a byte at a time, then large blocks.
  std::string got(1000, '\0');
  for (char& c : got) c = static_cast<char>(in.get());
  got += readAll(in);
  writer.join();
  EXPECT_TRUE(got == input);
  EXPECT_TRUE(copy.str() == input);
  EXPECT_FALSE(source.copyLost());
  EXPECT_FALSE(source.readError());
}

TEST(InputCopyTest, WhatWasReadIsHandedOnWhileTheWriterPauses) {
  Pipe p;
  InputCopy source(p.r, nullptr, nullptr, "stdin");
  std::istream in(&source);
  auto line = std::async(std::launch::async, [&] {
    std::string s;
    std::getline(in, s);
    return s;
  });
  p.write("first\nsecond");
  const bool ready = line.wait_for(10s) == std::future_status::ready;
  if (!ready) p.closeWriter();  // so that the failing test ends
  ASSERT_TRUE(ready) << "the first line waited for more input";
  EXPECT_EQ(line.get(), "first");
  p.write(" half\n");
  p.closeWriter();
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "second half");
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST(InputCopyTest, AReaderThatStopsEarlyDoesNotWaitForTheWriter) {
  Pipe p;
  p.write("some of it\n");
  auto done = std::async(std::launch::async, [&] {
    InputCopy source(p.r, nullptr, nullptr, "stdin");
    std::istream in(&source);
    std::string s;
    std::getline(in, s);
    return s;  // the writer never closes: the source stops with its reader
  });
  const bool ready = done.wait_for(10s) == std::future_status::ready;
  if (!ready) p.closeWriter();  // so that the failing test ends
  ASSERT_TRUE(ready) << "the source waited for the end of its input";
  EXPECT_EQ(done.get(), "some of it");
}

TEST(InputCopyTest, AReadErrorFailsTheStreamAndIsKept) {
  int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  {
    InputCopy source(dir, nullptr, nullptr, "stdin");
    std::istream in(&source);
    char buf[16];
    in.read(buf, sizeof buf);
    EXPECT_TRUE(in.bad());
    ASSERT_TRUE(source.readError());
    EXPECT_EQ(source.readError()->what(), std::string("read stdin: Is a directory"));
  }
  ::close(dir);
}

TEST(InputCopyTest, ALostCopyStopsCopyingNotReading) {
  Pipe p;
  p.write("a\nb\n");
  p.closeWriter();
  FailingBuf failing;
  std::ostream copy(&failing);
  InputCopy source(p.r, nullptr, &copy, "stdin");
  std::istream in(&source);
  EXPECT_EQ(readAll(in), "a\nb\n");
  EXPECT_TRUE(source.copyLost());
}

}  // namespace
}  // namespace trevok::platform
