// Small scanning helpers shared by the parsers: the line reader, white space trimming the
// way Go's strings.TrimSpace does it, and second-to-millisecond conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/buffer.h"
#include "ingest/report/report.h"

namespace trevok::ingest {

// The lines of a report, from bytes in memory or read from a stream through a window of
// a few hundred KiB (a report of hundreds of MB is then never held whole, and each line is
// parsed while it is still in the processor's cache). A line ends at a line feed; a
// carriage return just before the line feed is dropped; a last line without a line feed
// still counts. A line of 16 MiB or more (the most a line scanner with a 16 MiB buffer
// holds) ends the read with an error.
class LineSource {
 public:
  static constexpr size_t kMaxLine = size_t{16} << 20;
  static constexpr size_t kWindow = size_t{256} << 10;

  // Bytes in memory; `readable` bytes may be read from data.data() (at least its size).
  LineSource(std::string_view data, size_t readable);
  // A stream, of which `start` holds the first bytes already read, read `window` bytes at
  // a time (more for a longer line). A read error is thrown as ReadFailure.
  LineSource(std::istream& in, Buffer start, size_t window = kWindow);

  // The next line without its terminator, or false at the end. The line is valid until the
  // next call.
  bool next(std::string_view& line);

  // How far bytes may be read after the start of the last line (for a parser that reads a
  // little past a line's end).
  const char* readableEnd() const { return readableEnd_; }

  // Drops a byte order mark at the very start of the input.
  void skipBOM();

 private:
  bool fill();  // reads more of the stream; false at its end
  std::string_view window() const;

  std::istream* in_ = nullptr;
  size_t window_ = kWindow;
  Buffer buf_;
  std::string_view data_;  // memory mode
  size_t readable_ = 0;    // memory mode: bytes readable from data_.data()
  size_t pos_ = 0;         // start of the unread part
  size_t scanned_ = 0;     // bytes after pos_ known to hold no line feed
  size_t number_ = 0;
  bool eof_ = false;
  const char* readableEnd_ = nullptr;
};

// Drops a leading UTF-8 byte order mark.
std::string_view skipBOM(std::string_view s);

// Go's unicode.IsSpace white space removed from both ends (invalid UTF-8 is not space).
std::string_view trimSpace(std::string_view s);

// Spare strings for per-test output, so that a test that passes returns its buffer for
// the next test instead of freeing it.
class StringPool {
 public:
  std::string take();
  void give(std::string&& s);

 private:
  std::vector<std::string> spare_;
};

// Hash for maps keyed by std::string that are searched with string views.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Equality without regard to ASCII letter case (inline: every JSON key goes through it).
inline bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Seconds to milliseconds, multiplied in binary floating point and truncated toward zero
// (2.01 s gives 2009). Values beyond the 64-bit range saturate; NaN gives 0.
int64_t durationMS(double seconds);

// Parses a whole decimal number ("12", "0.5", "-1.5e3", "+3."); no hex, inf or nan, no
// surrounding space. False when the text is not one or is out of range.
bool parseDecimal(std::string_view s, double& out);

}  // namespace trevok::ingest
