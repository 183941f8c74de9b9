/*
 * Plain text helpers that work on bytes and fold case for ASCII letters alone, so multi-byte UTF-8
 * passes through them unchanged. The larger part writes JSON strings directly: a fast scan finds
 * texts that need no escaping and can be copied whole, invalid UTF-8 is handed to the JSON
 * library, and what remains is escaped here. The three routes must agree with the library's own
 * output.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"

namespace trevok::text {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The result is a view into the caller's buffer and lives no longer than that; a text of white
// space alone gives an empty view.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upperASCII(c);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  // The size test must come first, since std::equal reads as many bytes of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

bool containsFold(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
  return it != text.end();
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern is found at every position, so the loop below would not end.
  if (from.empty()) return s;
  // The search resumes after the inserted text, so replacing "a" with "aa" ends instead of
  // matching its own output.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

bool isPathChar(unsigned char c) {
  bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alnum ||
         (c != 0 && std::string_view("-._~/:@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos);
}

void appendPercent(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

std::string jsonErrorText(const std::exception& e) {
  std::string s = e.what();
  if (s.starts_with("[json.exception.")) {
    // Cuts up to and including the first "] "; a message without that ending is kept whole.
    if (auto end = s.find("] "); end != std::string::npos) s.erase(0, end + 2);
  }
  return s;
}

// Sixteen bytes are checked at a time, or eight for a shorter text; the last step takes the
// last bytes, overlapping the step before.
bool plainJSONText(std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i space = _mm_set1_epi8(' '), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    auto plain = [&](const char* at) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      // Signed bytes: below ' ' are the controls and everything beyond ASCII.
      const __m128i bad =
          _mm_or_si128(_mm_cmplt_epi8(w, space), _mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)));
      return _mm_movemask_epi8(bad) == 0;
    };
    // The strict comparison leaves the final block to the last check: with 20 bytes the loop tests
    // 0-15 and the return tests 4-19, and with exactly 16 the loop does not run.
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (!plain(p + i)) return false;
    }
    return plain(p + n - 16);
  }
#endif
  if (n >= 8) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto plain = [&](const char* at) {
      uint64_t w;
      std::memcpy(&w, at, 8);
      // The XOR turns a matching byte into zero, and (x - ones) & ~x sets the high bit of a zero
      // byte. A borrow can flag a neighbour too, but only above a real match, which does no harm
      // as the question is just whether there is any.
      const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
      const uint64_t control = (w - ones * 0x20) & ~w;  // a byte below 0x20
      // Including w itself rejects bytes of 0x80 and above, whose high bit is already set.
      return ((w | control | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) == 0;
    };
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (!plain(p + i)) return false;
    }
    return plain(p + n - 8);
  }
  // Reached with fewer than eight bytes, too few for a wide read.
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void appendJSONString(std::string& out, std::string_view value) {
  if (plainJSONText(value)) {
    out += '"';
    out += value;
    out += '"';
    return;
  }
  if (!utf8::isValid(value)) {
    // Replacement of bad bytes exactly as the JSON library does it.
    out += nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // Bytes of 0x80 and above stay in the run: the text was found to be valid UTF-8 above, so they
    // need no escape.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the run before the escaped character. For a"b this writes a, then the escaped quote,
    // and the b follows with the final append.
    out.append(value, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(value, plain, value.size() - plain);
  out += '"';
}

std::string withoutUserInfo(const std::string& url) {
  auto sep = url.find("://");
  size_t start = sep == std::string::npos ? 0 : sep + 3;
  // The user information can only stand before the first '/', '?' or '#', so an '@' in a path or
  // query is left alone. Without such a character, npos is cut down to the text's size.
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  auto at = url.find_last_of('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

}  // namespace trevok::text
