// Gzip streams of one byte repeated, a few bytes per 258 of output: answers that are small
// on the wire and large once decoded. Written by hand (fixed Huffman codes, one
// back-reference of length 258 at distance 1 repeated) so the tests need no zlib.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace trevok::testutil {

// Deflate's bits, least significant first, and its fixed Huffman codes for one byte.
class RepeatWriter {
 public:
  // byte is below 144 (its fixed code is 8 bits long).
  explicit RepeatWriter(char byte) : literal_(static_cast<uint8_t>(byte)) {
    out_ = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};  // deflate, no name, Unix
  }
  void put(uint32_t value, int count) {
    acc_ |= value << bits_;
    bits_ += count;
    while (bits_ >= 8) {
      out_ += static_cast<char>(acc_ & 0xFF);
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // Huffman codes go most significant bit first.
  void code(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  }
  void literal() { code(0x30 + literal_, 8); }  // codes 0..143 are 8 bits: 0x30 + value
  void repeat() {
    code(0xC5, 8);  // length 258 (code 285, no extra bits)
    code(0, 5);     // distance 1
  }
  bool aligned() const { return bits_ == 0; }
  std::string take() { return std::exchange(out_, std::string()); }
  void finish() {
    if (bits_ > 0) put(0, 8 - bits_);
  }

 private:
  uint8_t literal_;
  std::string out_;
  uint32_t acc_ = 0;
  int bits_ = 0;
};

inline std::string gzipRepeated(char byte, size_t n) {
  RepeatWriter w(byte);
  w.put(1, 1);  // the last block
  w.put(1, 2);  // fixed Huffman codes
  size_t left = n;
  if (left > 0) {
    w.literal();
    --left;
  }
  for (; left >= 258; left -= 258) w.repeat();
  for (; left > 0; --left) w.literal();
  w.code(0, 7);  // end of block
  w.finish();
  std::string out = w.take();

  uint32_t crc = 0xFFFFFFFF;
  const auto literal = static_cast<uint8_t>(byte);
  for (size_t i = 0; i < n; ++i) {
    crc ^= literal;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  auto le32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le32(crc);
  le32(static_cast<uint32_t>(n));
  return out;
}

// A gzip stream of byte repeated without end: start, then piece again and again for as
// long as the reader takes them (13 bytes that decode to 2064).
struct EndlessGzip {
  std::string start, piece;
};

inline EndlessGzip gzipEndless(char byte) {
  RepeatWriter w(byte);
  w.put(0, 1);  // not the last block: it never ends
  w.put(1, 2);  // fixed Huffman codes
  w.literal();
  while (!w.aligned()) w.repeat();
  EndlessGzip g;
  g.start = w.take();
  for (int i = 0; i < 8; ++i) w.repeat();  // 104 bits: whole bytes again
  g.piece = w.take();
  return g;
}

}  // namespace trevok::testutil
