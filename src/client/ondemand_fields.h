// Reading API records straight from an answer's text with simdjson's on-demand parser,
// through the same field lists as the general reader (internal to the client library).
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "base/ondemand.h"
#include "client/fields.h"

namespace trevok::client::detail::fast {

// No tree is built, and texts without escapes are copied from the answer as they stand.
// Every value is visited, those the records leave out included, so that an answer the
// general reader refuses is never taken here.

namespace od = simdjson::ondemand;
using ondemand::eachField;
using ondemand::valid;

template <class T>
bool decode(od::value v, T& out);

// The zero value; a text keeps its room, so that a record read again and again
// (TestRunAnswer) allocates once.
template <class T>
void zero(T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    v.clear();
  } else {
    v = T{};
  }
}

// Visits the declared fields, filling the one named key; a later duplicate of a key wins
// whole, as it does in the general reader, and a null sets the zero value again.
struct Matcher {
  std::string_view key;
  od::value& value;
  bool found = false;
  bool ok = true;
  template <size_t N, class T>
  void operator()(const char (&name)[N], T& v, Omit = Omit::Never) {
    if (found || key.size() != N - 1 || std::memcmp(key.data(), name, N - 1) != 0) return;
    found = true;
    zero(v);
    bool null = false;
    ok = !value.is_null().get(null) && (null || decode(value, v));
  }
};

// Sets every declared field to its zero value.
struct Reset {
  template <size_t N, class T>
  void operator()(const char (&)[N], T& v, Omit = Omit::Never) {
    zero(v);
  }
};

// Reads a value into a declared field, as Matcher does once it has found it.
template <class V>
bool readInto(od::value& value, void* field) {
  V& v = *static_cast<V*>(field);
  zero(v);
  bool null = false;
  return !value.is_null().get(null) && (null || decode(value, v));
}

// The declared fields of a record as a table, made once from a blank record: each name with
// where its member lies in the record and how its value is read. A key is looked for first
// just after the one matched before it, since answers keep the declared order; then in the
// whole table.
template <class T>
class FieldTable {
 public:
  struct Entry {
    std::string_view name;
    ptrdiff_t offset;
    bool (*read)(od::value&, void*);
  };

  static const FieldTable& get() {
    static const FieldTable table;
    return table;
  }

  // The entry named key, or null; next is where the following key is looked for first.
  const Entry* find(std::string_view key, size_t& next) const {
    auto named = [&](const Entry& e) {
      return e.name.size() == key.size() && std::memcmp(e.name.data(), key.data(), key.size()) == 0;
    };
    if (next < entries_.size() && named(entries_[next])) return &entries_[next++];
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (named(entries_[i])) {
        next = i + 1;
        return &entries_[i];
      }
    }
    return nullptr;
  }

 private:
  struct Collect {
    const T& blank;
    std::vector<Entry>& entries;
    template <size_t N, class V>
    void operator()(const char (&name)[N], const V& v, Omit = Omit::Never) {
      const ptrdiff_t offset = reinterpret_cast<const char*>(&v) - reinterpret_cast<const char*>(&blank);
      // A name declared twice is read into the first, as Matcher does.
      for (const auto& e : entries) {
        if (e.name == std::string_view(name, N - 1)) return;
      }
      entries.push_back(Entry{std::string_view(name, N - 1), offset, &readInto<V>});
    }
  };

  FieldTable() {
    const T blank{};
    Collect c{blank, entries_};
    fields(blank, c);
  }

  std::vector<Entry> entries_;
};

template <class T>
bool readFields(od::value v, T& out) {
  const auto& table = FieldTable<T>::get();
  size_t next = 0;
  return eachField(v, [&](std::string_view key, od::value& value) {
    const auto* e = table.find(key, next);
    if (!e) return valid(value);
    return e->read(value, reinterpret_cast<char*>(&out) + e->offset);
  });
}

template <class T>
bool decode(od::value v, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    std::string_view s;
    if (!ondemand::readText(v, s)) return false;
    if (!s.empty() || !out.empty()) out.assign(s);  // many texts are empty, as out is already
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    bool b = false;
    if (v.get_bool().get(b)) return false;
    out = b;
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    int64_t n = 0;  // unsigned beyond int64, or not whole: the general reader decides
    if (v.get_int64().get(n) || !std::in_range<T>(n)) return false;
    out = static_cast<T>(n);
    return true;
  } else if constexpr (std::is_same_v<T, Counts>) {
    // As the general reader: a null count is 0, a later duplicate of a name wins.
    return eachField(v, [&](std::string_view key, od::value& value) {
      bool null = false;
      int64_t n = 0;
      if (value.is_null().get(null) || (!null && value.get_int64().get(n))) return false;
      out[std::string(key)] = n;
      return true;
    });
  } else if constexpr (IsVector<T>::value) {
    od::array a;
    if (v.get_array().get(a)) return false;
    out.clear();
    for (auto e : a) {
      od::value item;
      bool null = false;
      // NOLINTNEXTLINE(performance-move-const-arg): get is &&-qualified
      if (std::move(e).get(item) || item.is_null().get(null)) return false;
      out.emplace_back();
      if (!null && !decode(item, out.back())) return false;
    }
    return true;
  } else if constexpr (IsOptional<T>::value) {
    out.emplace();
    return decode(v, *out);
  } else {
    return readFields(v, out);
  }
}

// \uD800 to \uDFFF: surrogates, whose faults the two parsers may judge differently.
inline bool hasSurrogateEscape(std::string_view s) {
  for (size_t i = s.find('\\'); i != std::string_view::npos && i + 3 < s.size(); i = s.find('\\', i + 2)) {
    if (s[i + 1] == 'u' && (s[i + 2] == 'd' || s[i + 2] == 'D') &&
        std::string_view("89abcdefABCDEF").find(s[i + 3]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Hands the parser the answer where it lies when it has room for the parser's look-ahead
// past its end, else a padded copy (kept in copy).
inline simdjson::error_code iterateAnswer(simdjson::ondemand::parser& parser, const std::string& body,
                                          std::optional<simdjson::padded_string>& copy,
                                          simdjson::ondemand::document& doc) {
  std::string_view text = body;
  size_t capacity = body.capacity();
  if (capacity - body.size() < simdjson::SIMDJSON_PADDING) {
    copy.emplace(body);
    text = std::string_view(copy->data(), copy->size());
    capacity = text.size() + simdjson::SIMDJSON_PADDING;
  }
  return parser.iterate(text.data(), text.size(), capacity).get(doc);
}

}  // namespace trevok::client::detail::fast
