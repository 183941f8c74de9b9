// The bytes of a JUnit report as the XML parser is given them. Reports carry what tests
// printed: invalid UTF-8, control characters, line breaks inside attribute values. The
// parser would refuse the first two and turn the last into spaces, so on the way in
//  - each byte that is not part of valid UTF-8, each control character other than tab, line
//    feed and carriage return (NUL stays, a fault), and each byte of a character in
//    U+10FF00..U+10FFFF becomes the private character U+10FF00 + byte, which
//    appendDecoded turns back into the byte;
//  - tab, line feed and carriage return inside an attribute value become character
//    references (a carriage return and line feed pair one line feed), so they are kept.
// The reader reads the text of the report only, so tracking where attribute values lie
// needs no more than the quotes of tags, comments, CDATA sections, processing
// instructions and the document type declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trevok::ingest::junit {

class Feed {
 public:
  // The most bytes convert writes for n bytes of input.
  static size_t maxOutput(size_t n) { return (n + 4) * 5; }

  // Starts a chunk: offsets before it are no longer looked up exactly.
  void beginChunk();
  // Writes the converted bytes to out and returns how many. Unless `last`, an incomplete
  // character at the end is kept back for the next chunk.
  size_t convert(std::string_view in, bool last, char* out);
  // The offset in the document of a byte of the converted stream (exact within the
  // current chunk, close before it).
  size_t originalOffset(size_t converted) const;

  // Appends parser text with the private characters turned back into their bytes.
  static void appendDecoded(std::string& out, std::string_view s);
  static void appendDecoded(std::string& out, const char* s) { appendDecoded(out, std::string_view(s)); }

 private:
  enum class State : uint8_t {
    Text, Lt, Tag, Attr, Pi, Bang, BangDash, Comment, CData, Doctype, DtdLt, DtdBang, DtdBangDash
  };

  std::string carry_;  // an incomplete character from the end of the last chunk
  std::string work_;
  State state_ = State::Text;
  State outer_ = State::Text;  // where a comment or processing instruction returns to
  char quote_ = 0;             // of the attribute value or the declaration's literal
  int run_ = 0;                // '-' or ']' seen in a row; '?' just seen
  size_t depth_ = 0;           // of '[' in the document type declaration
  bool pendingCR_ = false;     // a carriage return in an attribute value just written
  // Offsets: converted bytes written and input bytes read so far, and the difference
  // after each change of length in the current chunk.
  size_t converted_ = 0;
  size_t original_ = 0;
  std::vector<std::pair<size_t, size_t>> shifts_;  // (converted offset, converted - original)
  size_t baseShift_ = 0;
};

}  // namespace trevok::ingest::junit
