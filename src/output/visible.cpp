#include "output/visible.h"

#include "base/utf8.h"

namespace trevok::output {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Whether the byte at s[i] must be shown differently; sets len to the bytes it spans.
bool isControl(std::string_view s, size_t i, bool keepLayout, size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) {
    if (c >= 0x20 && c != 0x7F) return false;
    if (!keepLayout) return true;
    if (c == '\n' || c == '\t') return false;
    return !(c == '\r' && i + 1 < s.size() && s[i + 1] == '\n');
  }
  int cp = utf8::decode(s, i, len);
  if (cp < 0) return c <= 0x9F;
  return cp <= 0x9F;
}

}  // namespace

std::string Visible(std::string_view text, bool keepLayout) {
  size_t i = 0, len = 0;
  while (i < text.size() && !isControl(text, i, keepLayout, len)) i += len;
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + 16);
  while (i < text.size()) {
    if (!isControl(text, i, keepLayout, len)) {
      out.append(text, i, len);
    } else {
      auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20) {
        out += '^';
        out += static_cast<char>(c + 0x40);
      } else if (c == 0x7F) {
        out += "^?";
      } else {
        // A C1 control: its code point when it is one, else the stray byte.
        unsigned v = len == 2 ? static_cast<unsigned char>(text[i + 1]) : c;
        out += len == 2 ? "<U+00" : "<";
        out += kHex[v >> 4];
        out += kHex[v & 15];
        out += '>';
      }
    }
    i += len;
  }
  return out;
}

}  // namespace trevok::output
