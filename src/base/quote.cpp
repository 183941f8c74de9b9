/*
 * Writes a text in double quotes so that unprintable or broken input becomes visible. The input is
 * decoded one code point at a time: short escapes come first, printable characters are copied as
 * they are, and the rest become hex escapes whose width depends on the value.
 */
#include "base/quote.h"

#include "base/utf8.h"

namespace trevok {
namespace {

// Characters that are not graphic: controls, spaces other than the blank, format
// characters, private use and non-characters.
bool printable(int cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) return false;
  if (cp == 0xAD || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F)) return false;
  if (cp >= 0x2028 && cp <= 0x202F) return false;
  if (cp >= 0x205F && cp <= 0x206F) return false;
  if (cp == 0x3000 || cp == 0xFEFF) return false;
  if ((cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F || cp == 0x180E) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF, because the mask
  // drops the plane and the lowest bit.
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;  // tag characters
  if (cp >= 0xF0000) return false;
  return true;
}

const char* kHex = "0123456789abcdef";

// Writes a fixed width with leading zeros, highest digit first: 0x1B with 4 digits gives "001b".
void hex(std::string& out, unsigned v, int digits) {
  for (int d = digits - 1; d >= 0; --d) out += kHex[(v >> (4 * d)) & 0xF];
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t len;
    int cp = utf8::decode(s, i, len);
    if (cp < 0) {
      out += "\\x";
      hex(out, static_cast<unsigned char>(s[i]), 2);
      i += len;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          hex(out, cp, 2);
        } else if (cp < 0x10000) {
          out += "\\u";
          hex(out, cp, 4);
        } else {
          out += "\\U";
          hex(out, cp, 8);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace trevok
