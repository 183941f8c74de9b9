// API records in JSON: written from their field lists, and read from a parsed answer with
// errors that name the key whose value has the wrong type.
#include "client/records.h"

#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/quote.h"
#include "client/fields.h"

namespace trevok::client {

namespace {

using namespace detail;  // the field lists

template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value || std::is_same_v<T, Counts>) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();  // a patch field that was never set
  } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
    return v == T{};
  } else {
    return false;  // records are never left out
  }
}

// --- writing ---

template <class T>
nlohmann::ordered_json encode(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T> ||
                std::is_same_v<T, Counts>) {
    return nlohmann::ordered_json(v);
  } else if constexpr (IsVector<T>::value) {
    auto a = nlohmann::ordered_json::array();
    for (const auto& e : v) a.push_back(encode(e));
    return a;
  } else if constexpr (IsOptional<T>::value) {
    return v ? encode(*v) : nlohmann::ordered_json(nullptr);
  } else {
    nlohmann::ordered_json j;
    to_json(j, v);
    return j;
  }
}

struct Writer {
  nlohmann::ordered_json& j;
  template <class T>
  void operator()(const char* key, const T& v, Omit omit = Omit::Never) {
    if (omit == Omit::Empty && isEmpty(v)) return;
    j[key] = encode(v);
  }
};

// --- reading ---

// Where a value sits in the answer, kept as a chain on the stack: its text is only put
// together when an error names it.
struct Path {
  const Path* parent = nullptr;
  std::string_view key{};
  bool isIndex = false;  // a place in a list rather than a key
  size_t index = 0;

  std::string text() const {
    std::string s = parent ? parent->text() : std::string();
    if (isIndex) {
      s += "[" + std::to_string(index) + "]";
    } else {
      if (parent) s += '.';
      s += key;
    }
    return s;
  }
};

template <class J, class T>
void readFields(const J& j, T& v, const Path* at);

[[noreturn]] void mismatch(const Path& at, const char* want, const char* got) {
  throw Error("key " + quote(at.text()) + ": want " + want + ", got " + got);
}

template <class J, class T>
void decode(const J& j, T& v, const Path& at) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) mismatch(at, "a text", j.type_name());
    v = j.template get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) mismatch(at, "a bool", j.type_name());
    v = j.template get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned()) {
      if (j.template get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        mismatch(at, "an integer", "a number out of range");
      }
    } else if (!j.is_number_integer()) {
      mismatch(at, "an integer", j.type_name());
    }
    v = j.template get<T>();
  } else if constexpr (std::is_same_v<T, Counts>) {
    if (!j.is_object()) mismatch(at, "an object", j.type_name());
    for (auto it = j.begin(); it != j.end(); ++it) {
      int64_t n = 0;
      if (!it->is_null()) decode(*it, n, Path{&at, it.key()});
      v[it.key()] = n;
    }
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) mismatch(at, "a list", j.type_name());
    v.clear();
    v.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      v.emplace_back();
      if (!j[i].is_null()) decode(j[i], v.back(), Path{&at, {}, true, i});
    }
  } else if constexpr (IsOptional<T>::value) {
    v.emplace();
    decode(j, *v, at);
  } else {
    if (!j.is_object()) mismatch(at, "an object", j.type_name());
    readFields(j, v, &at);
  }
}

// Reads the keys of one record; at names where the record sits (null at the top), for
// error texts.
template <class J>
struct Reader {
  const J& j;
  const Path* at;
  template <class T>
  void operator()(const char* key, T& v, Omit = Omit::Never) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;  // missing or null: zero value
    decode(*it, v, Path{at, key});
  }
};

template <class J, class T>
void readFields(const J& j, T& v, const Path* at) {
  Reader<J> r{j, at};
  fields(v, r);
}

template <class J, class T>
void readRecord(const J& j, T& v) {
  if (!j.is_object()) throw Error(std::string("want an object, got ") + j.type_name());
  v = T{};
  readFields(j, v, static_cast<const Path*>(nullptr));
}

}  // namespace

// T is a type name: it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TREVOK_CLIENT_DEFINE_JSON(T)                                  \
  void to_json(nlohmann::ordered_json& j, const T& v) {               \
    j = nlohmann::ordered_json::object();                             \
    Writer w{j};                                                      \
    fields(v, w);                                                     \
  }                                                                   \
  void from_json(const nlohmann::json& j, T& v) { readRecord(j, v); } \
  void from_json(const nlohmann::ordered_json& j, T& v) { readRecord(j, v); }
TREVOK_CLIENT_RECORDS(TREVOK_CLIENT_DEFINE_JSON)
// NOLINTEND(bugprone-macro-parentheses)
#undef TREVOK_CLIENT_DEFINE_JSON

}  // namespace trevok::client
