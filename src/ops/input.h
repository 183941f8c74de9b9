// Input records of operations: a command fills one from its flags, and the tool server
// decodes one from JSON, so both call the operation with the same record.
//
// Each record lists its fields once, in a static fields(record, visitor) function that
// calls the visitor with the JSON key, the member, whether the key is required and the
// help text. Decoding, encoding and the JSON Schema are all driven by that list:
//
//   struct ConstraintRef {
//     std::string Ref{};
//     template <class R, class F>
//     static void fields(R& r, F& f) { f("ref", r.Ref, Required, "the constraint: AC-3 or ID"); }
//   };
//
// Decoding: unknown keys are ignored; an optional key that is missing or null leaves the
// member's default (a std::optional member stays unset, which operations read as
// "unchanged"); a required key that is missing or null, or any key of the wrong type, is an
// error naming the key. Encoding: keys in the listed order; required keys always, optional
// ones only when set (non-empty, true, non-zero, or a std::optional that holds a value).
// Members not in the list (a kind a command group is held to) are never serialised.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace trevok::ops {

using Json = nlohmann::ordered_json;

enum class Need { Optional, Required };
inline constexpr Need Optional = Need::Optional;
inline constexpr Need Required = Need::Required;

namespace input {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
inline constexpr bool isScalar =
    std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, int64_t>;

[[noreturn]] void mismatch(const char* key, const char* want, const char* got);
[[noreturn]] void missing(const char* key);

template <class T>
void decode(const Json& j, T& v, const char* key) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) mismatch(key, "a text", j.type_name());
    v = j.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) mismatch(key, "a bool", j.type_name());
    v = j.get<bool>();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (j.is_number_unsigned()) {
      if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        mismatch(key, "an integer", "a number out of range");
      }
    } else if (j.is_number_float()) {
      // JSON Schema counts 2.0 as an integer, so the decoder does too.
      double d = j.get<double>();
      if (!std::isfinite(d) || std::floor(d) != d) mismatch(key, "an integer", j.type_name());
      if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        mismatch(key, "an integer", "a number out of range");
      }
      v = static_cast<int64_t>(d);
      return;
    } else if (!j.is_number_integer()) {
      mismatch(key, "an integer", j.type_name());
    }
    v = j.get<int64_t>();
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    if (!j.is_array()) mismatch(key, "a list of texts", j.type_name());
    v.clear();
    for (const auto& e : j) {
      if (!e.is_string()) mismatch(key, "a list of texts", e.type_name());
      v.push_back(e.get<std::string>());
    }
  } else if constexpr (IsOptional<T>::value) {
    v.emplace();
    decode(j, *v, key);
  } else {
    static_assert(isScalar<T>, "an input field is a text, bool, int64_t, list of texts or optional of these");
  }
}

template <class T>
bool isSet(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return v.has_value();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
    return !v.empty();
  } else {
    return v != T{};
  }
}

template <class T>
Json encode(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return Json(*v);
  } else {
    return Json(v);
  }
}

// Change fields (optionals) and lists also accept null: the decoder reads null as absent.
template <class T>
Json schemaType() {
  if constexpr (IsOptional<T>::value) {
    Json t = schemaType<typename T::value_type>();
    t["type"] = Json::array({t["type"], "null"});
    return t;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Json{{"type", "string"}};
  } else if constexpr (std::is_same_v<T, bool>) {
    return Json{{"type", "boolean"}};
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return Json{{"type", "integer"}};
  } else {
    static_assert(std::is_same_v<T, std::vector<std::string>>, "unsupported input field type");
    return Json{{"type", Json::array({"array", "null"})}, {"items", {{"type", "string"}}}};
  }
}

struct Decoder {
  const Json& j;
  template <class T>
  void operator()(const char* key, T& v, Need need, const char*) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
      if (need == Required) missing(key);
      return;
    }
    decode(*it, v, key);
  }
};

struct Encoder {
  Json& j;
  template <class T>
  void operator()(const char* key, const T& v, Need need, const char*) {
    if (need == Required || isSet(v)) j[key] = encode(v);
  }
};

struct SchemaWriter {
  Json& properties;
  Json& required;
  template <class T>
  void operator()(const char* key, const T&, Need need, const char* help) {
    Json p = schemaType<T>();
    p["description"] = help;
    properties[key] = std::move(p);
    if (need == Required) required.push_back(key);
  }
};

[[noreturn]] void notAnObject(const Json& got);

}  // namespace input

// The record a JSON object describes; errors name the offending key.
template <class T>
T decodeInput(const Json& j) {
  if (!j.is_object()) input::notAnObject(j);
  T v{};
  input::Decoder d{j};
  T::fields(v, d);
  return v;
}

// The JSON object of a record: the form decodeInput reads back.
template <class T>
Json encodeInput(const T& v) {
  Json j = Json::object();
  input::Encoder e{j};
  T::fields(v, e);
  return j;
}

// The JSON Schema of a record: an object with a typed, described property per key, the
// list of required keys, and no other keys.
template <class T>
Json inputSchema() {
  Json properties = Json::object();
  Json required = Json::array();
  input::SchemaWriter w{properties, required};
  const T sample{};
  T::fields(sample, w);
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

}  // namespace trevok::ops
