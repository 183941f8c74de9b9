// Small scanning helpers shared by the parsers: the line reader, white space trimming the
// way Go's strings.TrimSpace does it, and second-to-millisecond conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trevok::ingest {

// Lines of a buffer. A line ends at a line feed; a carriage return just before the line
// feed is dropped; a last line without a line feed still counts. A line of 16 MiB or more
// (the longest a line scanner with a 16 MiB buffer holds) ends the read with an error.
class LineReader {
 public:
  static constexpr size_t kMaxLine = size_t{16} << 20;

  explicit LineReader(std::string_view data) : data_(data) {}

  // The next line without its terminator, or false at the end. Throws trevok::Error for a
  // line that is too long. endsWithLF tells whether the line's bytes are followed directly
  // by a line feed (no carriage return dropped, not the unterminated last line).
  bool next(std::string_view& line, bool* endsWithLF = nullptr);

 private:
  std::string_view data_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

// Drops a leading UTF-8 byte order mark.
std::string_view skipBOM(std::string_view s);

// Go's unicode.IsSpace white space removed from both ends (invalid UTF-8 is not space).
std::string_view trimSpace(std::string_view s);

// Seconds to milliseconds, multiplied in binary floating point and truncated toward zero
// (2.01 s gives 2009). Values beyond the 64-bit range saturate; NaN gives 0.
int64_t durationMS(double seconds);

// Parses a whole decimal number ("12", "0.5", "-1.5e3", "+3."); no hex, inf or nan, no
// surrounding space. False when the text is not one or is out of range.
bool parseDecimal(std::string_view s, double& out);

}  // namespace trevok::ingest
