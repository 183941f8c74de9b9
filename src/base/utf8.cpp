/*
 * Scans, decodes, encodes and repairs UTF-8 held in byte strings. decode is the base: count,
 * isValid and valid walk the text by the len it reports, which is 1 on bad input, so the walk
 * moves forward whatever the bytes are. Two scans answer ASCII questions without decoding, 16
 * bytes at a time where SSE2 is available, then byte by byte for the rest. No state is kept
 * between calls.
 */
#include "base/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trevok::utf8 {

// Tables of many cells are measured and checked cell by cell: ASCII goes 16 bytes at a time.
size_t asciiPrefix(std::string_view s) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // The mask has one bit per byte, set where the top bit is set, so its lowest set bit is the
    // first non-ASCII byte: mask 0x0008 at i = 16 returns 19.
    if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(w)))
      return i + static_cast<size_t>(__builtin_ctz(high));
  }
#endif
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

bool isPlainASCII(std::string_view s) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' '), del = _mm_set1_epi8(0x7f);
  // Each step reads the byte after its 16 too, for the blank pairs across steps.
  for (; i + 17 <= s.size(); i += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 1));
    // Signed bytes: below ' ' are the controls and everything beyond ASCII.
    const __m128i bad = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(w, space), _mm_cmpeq_epi8(w, del)),
                                     _mm_and_si128(_mm_cmpeq_epi8(w, space), _mm_cmpeq_epi8(next, space)));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  // '\0' means no byte came before, so a single leading blank is accepted.
  char prev = i > 0 ? s[i - 1] : '\0';
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7f || (c == ' ' && prev == ' ')) return false;
    prev = s[i];
  }
  return true;
}

// i must be below s.size(): the first byte is read unchecked.
int decode(std::string_view s, size_t i, size_t& len) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  len = 1;
  if (c < 0x80) return c;
  int need;
  int cp;
  int min;
  // C0 and C1 could only begin overlong forms and F5 upward would pass U+10FFFF; they fail below,
  // as do stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  // The last continuation byte sits at i + need and must lie inside s: "E2 82" alone has need 2,
  // and 0 + 2 >= 2 fails.
  if (i + need >= s.size()) return -1;
  for (int k = 1; k <= need; ++k) {
    unsigned char d = b(i + k);
    if ((d & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (d & 0x3F);
  }
  // E0 80 80 gives 0, below min 0x800, so it is overlong; ED A0 80 gives the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  len = need + 1;
  return cp;
}

size_t count(std::string_view s) {
  size_t n = asciiPrefix(s);  // ASCII: a byte each
  for (size_t i = n; i < s.size();) {
    size_t len;
    decode(s, i, len);
    i += len;
    ++n;
  }
  return n;
}

void append(std::string& out, int cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isValid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len;
    if (decode(s, i, len) < 0) return false;
    i += len;
  }
  return true;
}

std::string valid(std::string_view s) {
  if (isValid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t len;
    int cp = decode(s, i, len);
    if (cp < 0) {
      // Three bytes replace one bad byte, so the result can outgrow s; a truncated "E2 82" yields
      // two marks.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

bool isSpace(int cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace trevok::utf8
