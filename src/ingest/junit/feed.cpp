#include "ingest/junit/feed.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace trevok::ingest::junit {

namespace {

using Byte = unsigned char;

// Bytes copied as they are in text and in attribute values.
struct Plain {
  bool text[256] = {};
  bool attr[256] = {};
  bool tag[256] = {};
  constexpr Plain() {
    for (int c = 0x20; c < 0x80; ++c) {
      text[c] = c != '<';
      attr[c] = c != '"' && c != '\'';
      tag[c] = c != '"' && c != '\'' && c != '>';
    }
    for (unsigned char c : {'\t', '\n', '\r'}) text[c] = tag[c] = true;
  }
};
constexpr Plain kPlain;

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// Whether any byte of w is below n (n at most 128), or equals c.
constexpr uint64_t below(uint64_t w, uint64_t n) { return (w - kOnes * n) & ~w & kHigh; }
constexpr uint64_t equal(uint64_t w, uint64_t c) { return below(w ^ (kOnes * c), 1); }

// The length of the run of plain bytes at p: eight at a time while none of them is
// special (a control or line break, a byte of a multi-byte character, or one of the three
// given bytes), then one at a time by the table.
size_t plainRun(const Byte* p, const Byte* end, const bool* table, Byte a, Byte b, Byte c) {
  const Byte* q = p;
  for (;;) {
    while (end - q >= 8) {
      uint64_t w;
      std::memcpy(&w, q, 8);
      if (((w & kHigh) | below(w, 0x20) | equal(w, a) | equal(w, b) | equal(w, c)) != 0) break;
      q += 8;
    }
    const Byte* stop = end - q > 8 ? q + 8 : end;
    while (q < stop && table[*q]) ++q;
    if (q < stop || q == end) return static_cast<size_t>(q - p);
  }
}

// The length of the valid UTF-8 character at p, 0 when the bytes are not one the parser
// takes as it stands, -1 when the input ends inside a character that may still be valid.
int charLength(const Byte* p, const Byte* end) {
  Byte c = p[0];
  int n = 0;
  Byte lo = 0x80, hi = 0xBF;
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    n = 2;
  } else if (c < 0xF0) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c < 0xF5) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < n; ++i) {
    if (p + i >= end) return -1;
    Byte d = p[i];
    if (d < (i == 1 ? lo : 0x80) || d > (i == 1 ? hi : 0xBF)) return 0;
  }
  // U+FFFE and U+FFFF are no XML characters; U+10FF00.. is the private range.
  if (n == 3 && c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
  if (n == 4 && c == 0xF4 && p[1] == 0x8F && p[2] >= 0xBC) return 0;
  return n;
}

}  // namespace

void Feed::forgetBefore(size_t converted) {
  size_t keep = 0;
  while (keep < shifts_.size() && shifts_[keep].first <= converted) ++keep;
  if (keep == 0) return;
  baseShift_ = shifts_[keep - 1].second;
  shifts_.erase(shifts_.begin(), shifts_.begin() + static_cast<ptrdiff_t>(keep));
}

size_t Feed::content(std::string_view in, Sink sink, void* context) {
  const char* p = in.data();
  size_t n = in.size();
  size_t i = 0;
  // Hands text on with carriage returns made line feeds; a NUL is refused.
  auto give = [&](size_t from, size_t to) {
    if (from == to) return;
    const char* s = p + from;
    size_t len = to - from;
    if (const void* nul = std::memchr(s, 0, len)) {
      throw NulByte{original_ + static_cast<size_t>(static_cast<const char*>(nul) - p)};
    }
    if (contentCR_ && *s == '\n') {
      ++s;
      --len;
    }
    contentCR_ = false;
    while (len > 0) {
      const auto* cr = static_cast<const char*>(std::memchr(s, '\r', len));
      if (cr == nullptr) {
        sink(context, {s, len});
        break;
      }
      size_t before = static_cast<size_t>(cr - s);
      if (before > 0) sink(context, {s, before});
      sink(context, "\n");
      s += before + 1;
      len -= before + 1;
      if (len == 0) {
        contentCR_ = true;
      } else if (*s == '\n') {
        ++s;
        --len;
      }
    }
  };
  auto brackets = [&](int k) {
    if (k > 0) {
      sink(context, std::string_view("]]", static_cast<size_t>(k)));
      contentCR_ = false;
    }
  };
  auto finish = [&](size_t end) {
    inContent_ = false;
    closeSection_ = true;
    held_ = 0;
    contentCR_ = false;
    original_ += end;
    return end;
  };
  // ']' held back from the last piece.
  while (held_ > 0 && i < n) {
    if (p[i] == '>' && held_ == 2) return finish(i + 1);
    if (p[i] != ']') {
      brackets(held_);
      held_ = 0;
      break;
    }
    if (held_ == 2) {
      brackets(1);
    } else {
      ++held_;
    }
    ++i;
  }
  size_t start = i;
  while (i < n) {
    const auto* q = static_cast<const char*>(std::memchr(p + i, ']', n - i));
    if (q == nullptr) break;
    size_t j = static_cast<size_t>(q - p);
    size_t k = j;
    while (k < n && p[k] == ']') ++k;
    if (k == n) {
      // The run may still be the end: hold back up to two.
      size_t hold = std::min<size_t>(k - j, 2);
      give(start, n - hold);
      held_ = static_cast<int>(hold);
      original_ += n;
      return n;
    }
    if (p[k] == '>' && k - j >= 2) {
      give(start, k - 2);
      return finish(k + 1);
    }
    i = k;
  }
  give(start, n);
  original_ += n;
  return n;
}

size_t Feed::convert(std::string_view in, bool last, char* out, size_t& used) {
  size_t carried = carry_.size();
  std::string_view data = in;
  if (!carry_.empty()) {
    work_.assign(carry_);
    work_.append(in);
    carry_.clear();
    data = work_;
  }
  const Byte* begin = reinterpret_cast<const Byte*>(data.data());
  const Byte* p = begin;
  const Byte* end = p + data.size();
  char* o = out;
  auto shifted = [&] {
    size_t conv = converted_ + static_cast<size_t>(o - out);
    size_t orig = original_ + static_cast<size_t>(p - begin);
    shifts_.emplace_back(conv, static_cast<long long>(conv) - static_cast<long long>(orig));
  };
  if (closeSection_) {
    // The end of a CDATA section whose content was read by content().
    std::memcpy(o, "]]>", 3);  // NOLINT(bugprone-not-null-terminated-result): bytes, not a C string
    o += 3;
    closeSection_ = false;
    state_ = State::Text;
    shifted();
  }
  auto put = [&](const char* s, size_t n) {
    std::memcpy(o, s, n);
    o += n;
  };
  while (p < end) {
    Byte c = *p;
    if (pendingCR_) {
      pendingCR_ = false;
      if (state_ == State::Attr && c == '\n') {
        ++p;  // the line feed of a carriage return and line feed pair already written
        shifted();
        continue;
      }
    }
    if (state_ == State::Text || state_ == State::Attr || state_ == State::Tag) {
      size_t n = state_ == State::Text   ? plainRun(p, end, kPlain.text, '<', '<', '<')
                 : state_ == State::Attr ? plainRun(p, end, kPlain.attr, '"', '\'', '"')
                                         : plainRun(p, end, kPlain.tag, '"', '\'', '>');
      if (n > 0) {
        put(reinterpret_cast<const char*>(p), n);
        p += n;
        run_ = 0;
        continue;
      }
    }
    if (c >= 0x80) {
      int n = charLength(p, end);
      if (n < 0 && !last) {
        carry_.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
        end = p;
        break;
      }
      run_ = 0;
      if (n > 0) {
        put(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        p += n;
        continue;
      }
    }
    if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0)) {
      o[0] = static_cast<char>(0xF4);
      o[1] = static_cast<char>(0x8F);
      o[2] = static_cast<char>(0xBC | (c >> 6));
      o[3] = static_cast<char>(0x80 | (c & 0x3F));
      o += 4;
      ++p;
      run_ = 0;
      shifted();
      continue;
    }
    ++p;
    switch (state_) {
      case State::Text:
        if (c == '<') state_ = State::Lt;
        break;
      case State::Lt:
        if (c == '?') {
          state_ = State::Pi;
          outer_ = State::Text;
          run_ = 0;
        } else if (c == '!') {
          state_ = State::Bang;
        } else {
          state_ = c == '>' ? State::Text : State::Tag;
        }
        break;
      case State::Tag:
        if (c == '"' || c == '\'') {
          state_ = State::Attr;
          quote_ = static_cast<char>(c);
        } else if (c == '>') {
          state_ = State::Text;
        }
        break;
      case State::Attr:
        if (c == static_cast<Byte>(quote_)) {
          state_ = State::Tag;
        } else if (c == '\t' || c == '\n' || c == '\r') {
          put(c == '\t' ? "&#9;" : "&#10;", c == '\t' ? 4 : 5);
          pendingCR_ = c == '\r';
          shifted();
          continue;
        }
        break;
      case State::Pi:
        if (c == '>' && run_ > 0) state_ = outer_;
        run_ = c == '?';
        break;
      case State::Bang:
      case State::DtdBang:
        if (c == '-') {
          state_ = state_ == State::Bang ? State::BangDash : State::DtdBangDash;
        } else if (c == '[' && state_ == State::Bang) {
          state_ = State::CData;
          cdataPrefix_ = 6;
        } else {
          if (state_ == State::Bang) {
            depth_ = 0;
            quote_ = 0;
          }
          state_ = State::Doctype;
          if (c == '"' || c == '\'') quote_ = static_cast<char>(c);
        }
        break;
      case State::BangDash:
      case State::DtdBangDash:
        if (c == '-') {
          outer_ = state_ == State::BangDash ? State::Text : State::Doctype;
          state_ = State::Comment;
          run_ = 0;
        } else {
          if (state_ == State::BangDash) {
            depth_ = 0;
            quote_ = 0;
          }
          state_ = State::Doctype;
        }
        break;
      case State::Comment:
        if (c == '>' && run_ >= 2) {
          state_ = outer_;
        } else {
          run_ = c == '-' ? run_ + 1 : 0;
        }
        break;
      case State::CData:
        // "CDATA[" goes to the parser (which checks it), then the content is read apart.
        *o++ = static_cast<char>(c);
        if (--cdataPrefix_ == 0) {
          inContent_ = true;
          end = p;
        }
        continue;
      case State::Doctype:
        if (quote_ != 0) {
          if (c == static_cast<Byte>(quote_)) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = static_cast<char>(c);
        } else if (c == '[') {
          ++depth_;
        } else if (c == ']') {
          if (depth_ > 0) --depth_;
        } else if (c == '<' && depth_ > 0) {
          state_ = State::DtdLt;
        } else if (c == '>' && depth_ == 0) {
          state_ = State::Text;
        }
        break;
      case State::DtdLt:
        if (c == '?') {
          state_ = State::Pi;
          outer_ = State::Doctype;
          run_ = 0;
        } else {
          state_ = c == '!' ? State::DtdBang : State::Doctype;
        }
        break;
    }
    *o++ = static_cast<char>(c);
  }
  converted_ += static_cast<size_t>(o - out);
  original_ += static_cast<size_t>(end - begin);
  // Bytes kept back are read too: they come first in the next chunk.
  used = static_cast<size_t>(end - begin) + carry_.size() - carried;
  return static_cast<size_t>(o - out);
}

size_t Feed::originalOffset(size_t converted) const {
  long long shift = baseShift_;
  // The last change of length at or before the byte.
  size_t lo = 0, hi = shifts_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (shifts_[mid].first <= converted) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo > 0) shift = shifts_[lo - 1].second;
  long long at = static_cast<long long>(converted) - shift;
  return at > 0 ? static_cast<size_t>(at) : 0;
}

void Feed::appendDecoded(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const auto* m = static_cast<const char*>(std::memchr(p, 0xF4, static_cast<size_t>(end - p)));
    if (m == nullptr) break;
    if (end - m >= 4 && static_cast<Byte>(m[1]) == 0x8F && (static_cast<Byte>(m[2]) & 0xFC) == 0xBC) {
      out.append(p, m);
      out += static_cast<char>(((static_cast<Byte>(m[2]) & 3) << 6) | (static_cast<Byte>(m[3]) & 0x3F));
      p = m + 4;
    } else {
      out.append(p, m + 1);
      p = m + 1;
    }
  }
  if (p < end) out.append(p, end);
}

}  // namespace trevok::ingest::junit
