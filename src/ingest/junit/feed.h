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
//
// The content of a CDATA section (most of a report that has them: captured output) does
// not go through the parser, which would only copy it slowly: convert stops after
// "<![CDATA[", content hands the text to a sink as it stands (line ends normalised as the
// parser would), and the parser then sees an empty section.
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

  // Offsets before this byte of the converted stream will not be looked up again (the
  // parser has read past them).
  void forgetBefore(size_t converted);
  // Writes the converted bytes to out and returns how many; `used` is set to the bytes of
  // `in` read, all of them unless a CDATA section's content begins. Unless `last`, an
  // incomplete character at the end is kept back for the next chunk.
  size_t convert(std::string_view in, bool last, char* out, size_t& used);

  // Inside a CDATA section's content: content() reads it on, handing its text to the sink,
  // and returns the bytes read; at the section's end the next convert writes its end.
  // A NUL byte is refused with the offset of its byte in the document.
  using Sink = void (*)(void* context, std::string_view text);
  bool inContent() const { return inContent_; }
  size_t content(std::string_view in, Sink sink, void* context);
  struct NulByte {
    size_t offset;
  };
  // The offset in the document of a byte of the converted stream.
  size_t originalOffset(size_t converted) const;

  // Appends parser text with the private characters turned back into their bytes.
  static void appendDecoded(std::string& out, std::string_view s);
  static void appendDecoded(std::string& out, const char* s) { appendDecoded(out, std::string_view(s)); }

 private:
  enum class State : uint8_t {
    Text,
    Lt,
    Tag,
    Attr,
    Pi,
    Bang,
    BangDash,
    Comment,
    CData,
    Doctype,
    DtdLt,
    DtdBang,
    DtdBangDash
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
  std::vector<std::pair<size_t, long long>> shifts_;  // (converted offset, converted - original)
  long long baseShift_ = 0;
  int cdataPrefix_ = 0;  // bytes of "CDATA[" still to pass to the parser
  bool inContent_ = false;
  bool closeSection_ = false;  // the parser is still to see "]]>"
  int held_ = 0;               // ']' at the end of the last content read, not yet handed on
  bool contentCR_ = false;     // the last content handed on ended in a carriage return
};

}  // namespace trevok::ingest::junit
