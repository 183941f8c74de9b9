/*
 * Carries bytes that are not UTF-8 through a JSON library that refuses them, by mapping them to
 * reserved code points and back. A scan first tells whether a text needs this at all; if so, the
 * text is protected before parsing and the parsed strings are restored afterwards, while writing
 * goes the other way round. The two directions must stay exact inverses, so a change to one needs
 * the matching change to the other.
 */
#include "base/jsonbytes.h"

#include "base/utf8.h"

namespace trevok::jsonbytes {

namespace {

constexpr int kBlock = 0x10FF00;

bool inBlock(int cp) { return cp >= kBlock && cp <= kBlock + 0xFF; }

// Appends raw[i..] one code point or invalid byte at a time, mapped.
void protectAt(std::string& out, std::string_view raw, size_t& i) {
  size_t len;
  int cp = utf8::decode(raw, i, len);
  if (cp < 0) {
    // Bytes that fail to decode are 0x80 or above, so they land in the upper half of the block:
    // 0xE9 becomes U+10FFE9.
    utf8::append(out, kBlock + static_cast<unsigned char>(raw[i]));
  } else if (inBlock(cp)) {
    utf8::append(out, kBlock);
    utf8::append(out, cp);
  } else {
    out.append(raw.substr(i, len));
  }
  i += len;
}

// Gives -1 both for a character that is not a hex digit and for fewer than four characters left,
// so callers need no bounds check of their own.
int hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

namespace detail {
bool plain(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\\' && i + 1 < s.size()) {
      // An escaped code point of the block reads back as a mark: \uDBFF only starts one.
      if (s[i + 1] == 'u' && hex4(s, i + 2) == 0xDBFF) return false;
      i += 2;
      continue;
    }
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    int cp = utf8::decode(s, i, len);
    if (cp < 0 || inBlock(cp)) return false;
    i += len;
  }
  return true;
}
}  // namespace detail

std::string protect(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 16);
  for (size_t i = 0; i < raw.size();) {
    if (static_cast<unsigned char>(raw[i]) < 0x80) {
      out += raw[i++];
    } else {
      protectAt(out, raw, i);
    }
  }
  return out;
}

std::string protectJSON(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'u') {
        // \uDBFF\uDFxx is U+10FFxx: written as the mark and the code point, like a literal one.
        int hi = hex4(text, i + 2);
        if (hi == 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
          int lo = hex4(text, i + 8);
          if (lo >= 0xDF00 && lo <= 0xDFFF) {
            utf8::append(out, kBlock);
            utf8::append(out, kBlock + (lo - 0xDF00));
            i += 12;
            continue;
          }
        }
      }
      out.append(text.substr(i, 2));  // an escape pair is never split
      i += 2;
    } else if (c < 0x80) {
      out += text[i++];
    } else {
      protectAt(out, text, i);
    }
  }
  return out;
}

std::string restore(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Code points of the block start with byte 0xF4 in UTF-8, so lower bytes can be copied without
    // decoding.
    if (static_cast<unsigned char>(text[i]) < 0xF4) {
      out += text[i++];
      continue;
    }
    size_t len;
    int cp = utf8::decode(text, i, len);
    // Tested before the byte range below; otherwise the code point after a mark would be turned
    // into a single byte.
    if (cp == kBlock && i + len < text.size()) {
      size_t len2;
      int next = utf8::decode(text, i + len, len2);
      if (inBlock(next)) {
        utf8::append(out, next);
        i += len + len2;
        continue;
      }
    }
    if (cp >= kBlock + 0x80 && cp <= kBlock + 0xFF) {
      out += static_cast<char>(cp - kBlock);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace trevok::jsonbytes
