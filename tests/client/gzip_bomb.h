// A gzip stream of n copies of one byte, a few bytes per 258 of output: an answer that is
// small on the wire and large once decoded. Written by hand (fixed Huffman codes, one
// back-reference of length 258 at distance 1 repeated) so the tests need no zlib.
#pragma once

#include <cstdint>
#include <string>

namespace trevok::testutil {

// byte is below 144 (its fixed code is 8 bits long).
inline std::string gzipRepeated(char byte, size_t n) {
  std::string out = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};  // deflate, no name, Unix
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t value, int count) {  // least significant bit first
    acc |= value << bits;
    bits += count;
    while (bits >= 8) {
      out += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      bits -= 8;
    }
  };
  auto code = [&](uint32_t value, int count) {  // Huffman codes go most significant bit first
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  };
  const auto literal = static_cast<uint8_t>(byte);  // codes 0..143 are 8 bits: 0x30 + value
  put(1, 1);                                        // the last block
  put(1, 2);                                        // fixed Huffman codes
  size_t left = n;
  if (left > 0) {
    code(0x30 + literal, 8);
    --left;
  }
  for (; left >= 258; left -= 258) {
    code(0xC5, 8);  // length 258 (code 285, no extra bits)
    code(0, 5);     // distance 1
  }
  for (; left > 0; --left) code(0x30 + literal, 8);
  code(0, 7);  // end of block
  if (bits > 0) put(0, 8 - bits);

  uint32_t crc = 0xFFFFFFFF;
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

}  // namespace trevok::testutil
