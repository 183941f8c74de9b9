#include "ingest/scan.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/utf8.h"

namespace trevok::ingest {

bool LineReader::next(std::string_view& line, bool* endsWithLF) {
  if (pos_ >= data_.size()) return false;
  ++number_;
  const char* start = data_.data() + pos_;
  size_t rest = data_.size() - pos_;
  const void* lf = std::memchr(start, '\n', rest < kMaxLine ? rest : kMaxLine);
  size_t len;
  bool terminated = lf != nullptr;
  if (terminated) {
    len = static_cast<size_t>(static_cast<const char*>(lf) - start);
    pos_ += len + 1;
  } else {
    if (rest >= kMaxLine) {
      throw Error("line " + std::to_string(number_) + " is longer than 16 MiB");
    }
    len = rest;
    pos_ += len;
  }
  bool plain = terminated;
  if (len > 0 && start[len - 1] == '\r') {
    --len;
    plain = false;
  }
  line = std::string_view(start, len);
  if (endsWithLF != nullptr) *endsWithLF = plain;
  return true;
}

std::string_view skipBOM(std::string_view s) {
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.remove_prefix(3);
  return s;
}

namespace {

bool asciiSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      if (!asciiSpace(c)) break;
      s.remove_prefix(1);
      continue;
    }
    size_t len;
    int cp = utf8::decode(s, 0, len);
    if (cp < 0 || !utf8::isSpace(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!asciiSpace(c)) break;
      s.remove_suffix(1);
      continue;
    }
    // Find the lead byte of the last character (at most three continuation bytes back).
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t len;
    int cp = utf8::decode(s, start, len);
    if (cp < 0 || start + len != s.size() || !utf8::isSpace(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

int64_t durationMS(double seconds) {
  double ms = seconds * 1000.0;
  if (ms != ms) return 0;
  if (ms >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (ms <= -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);  // truncates toward zero
}

bool parseDecimal(std::string_view s, double& out) {
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Only digits, a point and an exponent: from_chars would also take "inf" and "nan".
  if (s.empty() || !(s.front() == '.' || (s.front() >= '0' && s.front() <= '9'))) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) {
      return false;
    }
  }
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace trevok::ingest
