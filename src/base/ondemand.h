// Reading with simdjson's on-demand parser, for the readers built on it (list answers, go
// test events). The parser checks only what is read: a value left unread is passed over by
// counting brackets, and what follows a text left unread is not checked as strictly, so
// malformed JSON could slip through. These helpers read everything they pass.
// Header-only: included only where simdjson is linked.
#pragma once

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace trevok::ondemand {

namespace od = simdjson::ondemand;

// The first quote or backslash from p on. Only for the inside of a string or key of a
// document the parser took: its closing quote lies ahead, and the parser's padding past the
// end makes the wide reads safe.
#if defined(__SSE2__)
inline const char* quoteOrBackslash(const char* p) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  for (;; p += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const auto hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash))))) {
      return p + __builtin_ctz(hit);
    }
  }
}
#else
// Eight bytes at a time: the lowest flagged byte is the first.
inline const char* quoteOrBackslash(const char* p) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  for (;; p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    if (const uint64_t hit = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) {
      return p + __builtin_ctzll(hit) / 8;
    }
  }
}
#endif

// The text of a string token without escapes, taken from the input where it lies; nullopt
// when it holds escapes or is not a string.
inline std::optional<std::string_view> plainText(std::string_view token) {
  if (token.empty() || token.front() != '"') return std::nullopt;
  const char* begin = token.data() + 1;
  const char* end = quoteOrBackslash(begin);
  if (*end != '"') return std::nullopt;
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Moves past a string whose text was taken from the input.
inline bool consumed(od::value& v) {
  od::raw_json_string raw;
  return !v.get_raw_json_string().get(raw);
}

// Reads a string: in place when it has no escapes, else unescaped by the parser.
inline bool readText(od::value& v, std::string_view& out) {
  if (auto plain = plainText(v.raw_json_token())) {
    out = *plain;
    return consumed(v);
  }
  return !v.get_string().get(out);
}

// An object's key: read in place when it has no escapes.
inline bool keyOf(od::field& field, std::string_view& key) {
  // A key's text ends at its first quote unless a backslash comes before it.
  const char* raw = field.key().raw();
  const char* p = quoteOrBackslash(raw);
  if (*p == '\\') return !field.unescaped_key().get(key);
  key = std::string_view(raw, static_cast<size_t>(p - raw));
  return true;
}

// Calls visit(key, value) for each field of an object in order; false on any fault, or as
// soon as visit says false.
template <class F>
bool eachField(od::object o, F&& visit) {
  for (auto f : o) {
    od::field field;
    std::string_view key;
    if (std::move(f).get(field) || !keyOf(field, key) || !visit(key, field.value())) return false;
  }
  return true;
}

template <class F>
bool eachField(od::value v, F&& visit) {
  od::object o;
  return !v.get_object().get(o) && eachField(o, std::forward<F>(visit));
}

// Whether a value is sound JSON, reading all of it; for values a reader has no use for.
inline bool valid(od::value v) {
  od::json_type type;
  if (v.type().get(type)) return false;
  switch (type) {
    case od::json_type::object: return eachField(v, [](std::string_view, od::value& value) { return valid(value); });
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a)) return false;
      for (auto e : a) {
        od::value item;
        // NOLINTNEXTLINE(performance-move-const-arg): get is &&-qualified
        if (std::move(e).get(item) || !valid(item)) return false;
      }
      return true;
    }
    case od::json_type::string: {
      std::string_view s;
      return readText(v, s);
    }
    case od::json_type::number: {
      od::number n;
      return !v.get_number().get(n);
    }
    case od::json_type::boolean: {
      bool b = false;
      return !v.get_bool().get(b);
    }
    case od::json_type::null: {
      bool null = false;
      return !v.is_null().get(null) && null;
    }
  }
  return false;
}

}  // namespace trevok::ondemand
