/*
 * Cuts input into lines, recycles strings, and trims and converts text for the parsers. LineSource
 * runs one loop for both modes: input in memory has eof_ set from the start, so the stream is
 * never touched, while stream input is refilled whenever the unread part holds no line feed. A
 * refill shifts that part to the front of buf_, so earlier line views die with it. skipBOM has to
 * run before the first next.
 */
#include "ingest/scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/utf8.h"

namespace trevok::ingest {

LineSource::LineSource(std::string_view data, size_t readable) : data_(data), readable_(readable), eof_(true) {}

LineSource::LineSource(std::istream& in, Buffer start, size_t window)
    : in_(&in), window_(window), buf_(std::move(start)) {}

std::string_view LineSource::window() const { return in_ != nullptr ? buf_.view() : data_; }

void LineSource::skipBOM() {
  // One read may return fewer than three bytes, so this repeats until a mark could be complete or
  // the stream ends.
  while (in_ != nullptr && !eof_ && buf_.size() - pos_ < 3 && fill()) {
  }
  std::string_view w = window().substr(pos_);
  if (w.size() >= 3 && w.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ += 3;
}

bool LineSource::fill() {
  if (eof_) return false;
  // Keep only the unread part, then top the window up.
  buf_.erasePrefix(pos_);
  pos_ = 0;
  // A line longer than the window doubles it.
  size_t held = buf_.size();
  // With a 256 KiB window, 100 KiB held asks for 156 more, and 300 KiB held asks for another 300.
  size_t room = std::max({window_ > held ? window_ - held : 0, held, size_t{1}});
  size_t got = ReadSome(*in_, buf_, room);
  if (got == 0) eof_ = true;
  return got > 0;
}

bool LineSource::next(std::string_view& line) {
  for (;;) {
    std::string_view w = window();
    size_t rest = w.size() - pos_;
    if (rest == 0 && (eof_ || !fill())) return false;
    w = window();
    rest = w.size() - pos_;
    const char* start = w.data() + pos_;
    size_t limit = rest < kMaxLine ? rest : kMaxLine;
    // Bytes already searched are skipped, so a long line arriving in pieces is not rescanned from
    // its start.
    const void* lf = scanned_ < limit ? std::memchr(start + scanned_, '\n', limit - scanned_) : nullptr;
    size_t len;
    if (lf != nullptr) {
      len = static_cast<size_t>(static_cast<const char*>(lf) - start);
      pos_ += len + 1;
    } else if (rest >= kMaxLine) {
      throw Error("line " + std::to_string(number_ + 1) + " is longer than 16 MiB");
    } else if (!eof_) {
      // The count is relative to pos_, so it survives the shift in fill. At the end of the stream
      // fill sets eof_, and the next pass returns the remainder as the last line.
      scanned_ = rest;
      fill();
      continue;
    } else {
      len = rest;
      pos_ += len;
    }
    scanned_ = 0;
    ++number_;
    // Only now, with a line in hand, is the window's pointer never null.
    readableEnd_ = in_ != nullptr ? buf_.data() + buf_.size() + Buffer::kPadding : data_.data() + readable_;
    if (len > 0 && start[len - 1] == '\r') --len;
    line = std::string_view(start, len);
    return true;
  }
}

std::string StringPool::take() {
  if (spare_.empty()) return {};
  std::string s = std::move(spare_.back());
  spare_.pop_back();
  return s;
}

void StringPool::give(std::string&& s) {
  // Very large buffers are freed rather than kept for a test that may never need them.
  if (spare_.size() >= 64 || s.capacity() > (size_t{1} << 20)) return;
  s.clear();
  spare_.push_back(std::move(s));
}

std::string_view skipBOM(std::string_view s) {
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.remove_prefix(3);
  return s;
}

namespace {

bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
    // For the bytes E2 80 83 80 this walks back to E2, which decodes as a three-byte space; it
    // stops short of the end, so the stray last byte stays and trimming ends.
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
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
  // Converting a double outside the int64_t range is undefined, so both limits are tested before
  // the cast.
  if (ms >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (ms <= -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);  // truncates toward zero
}

bool parseDecimal(std::string_view s, double& out) {
  if (s.empty()) return false;
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a leading plus.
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
  // Text such as "1.2.3" passes the character check, but parsing stops after "1.2", so it is
  // refused. On failure out keeps the caller's value.
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace trevok::ingest
