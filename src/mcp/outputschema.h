// The output schema of a tool, derived from its view's JSON form, so that the schema, the
// structured result and the text come from one source and cannot drift apart.
//
// The views are plain aggregates that serialise through their own to_json. To learn their
// JSON form without a second declaration, OutputSchema<View>() builds a few instances of
// the view that between them give every member each of its shapes (a text empty and not
// empty, a bool false and true, an optional absent and holding each shape of its value, a
// list empty and holding each shape of its element, a map empty and holding entries), with
// the members found by aggregate initialisation and structured bindings. It serialises them
// and infers the schema from what comes out: a key is required when every instance has it,
// a value's types are those it was seen with (null included), a list's items follow every
// element seen, an object with the map marker keys is a map. Records allow no other keys,
// so a view whose JSON gains a key its members cannot show fails validation instead of
// passing unchecked.
//
// Supported members: std::string, bool, integers, double, std::optional, std::vector,
// std::map with text keys, and aggregates of these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mcp/jsonschema.h"

namespace trevok::mcp {

namespace reflect {

// Converts to any member type; only ever used unevaluated, to count an aggregate's members.
struct AnyMember {
  template <class T>
  operator T() const;  // implicit on purpose
};

template <class T, size_t... I>
constexpr bool bracedWith(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyMember{})...}; };
}

inline constexpr size_t kMaxMembers = 20;

// The number of members of an aggregate: the most initialisers its braces take.
template <class T, size_t N = kMaxMembers>
constexpr size_t memberCount() {
  if constexpr (N == 0) {
    return 0;
  } else if constexpr (bracedWith<T>(std::make_index_sequence<N>{})) {
    return N;
  } else {
    return memberCount<T, N - 1>();
  }
}

// Calls f with every member of an aggregate, in declaration order.
template <class T, class F>
void forEachMember(T& v, F&& f) {
  constexpr size_t n = memberCount<T>();
  static_assert(n < kMaxMembers, "a view has more members than forEachMember binds");
  // clang-format off
  if constexpr (n == 1) { auto& [a] = v; f(a); }
  else if constexpr (n == 2) { auto& [a, b] = v; f(a); f(b); }
  else if constexpr (n == 3) { auto& [a, b, c] = v; f(a); f(b); f(c); }
  else if constexpr (n == 4) { auto& [a, b, c, d] = v; f(a); f(b); f(c); f(d); }
  else if constexpr (n == 5) { auto& [a, b, c, d, e] = v; f(a); f(b); f(c); f(d); f(e); }
  else if constexpr (n == 6) { auto& [a, b, c, d, e, g] = v; f(a); f(b); f(c); f(d); f(e); f(g); }
  else if constexpr (n == 7) { auto& [a, b, c, d, e, g, h] = v; f(a); f(b); f(c); f(d); f(e); f(g); f(h); }
  else if constexpr (n == 8) { auto& [a, b, c, d, e, g, h, i] = v; f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); }
  else if constexpr (n == 9) {
    auto& [a, b, c, d, e, g, h, i, j] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j);
  } else if constexpr (n == 10) {
    auto& [a, b, c, d, e, g, h, i, j, k] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k);
  } else if constexpr (n == 11) {
    auto& [a, b, c, d, e, g, h, i, j, k, l] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l);
  } else if constexpr (n == 12) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m);
  } else if constexpr (n == 13) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o);
  } else if constexpr (n == 14) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o, p] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o); f(p);
  } else if constexpr (n == 15) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o, p, q] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o); f(p); f(q);
  } else if constexpr (n == 16) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o, p, q, r] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o); f(p); f(q); f(r);
  } else if constexpr (n == 17) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o, p, q, r, s] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o); f(p); f(q); f(r); f(s);
  } else if constexpr (n == 18) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o, p, q, r, s, t] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o); f(p); f(q); f(r); f(s); f(t);
  } else if constexpr (n == 19) {
    auto& [a, b, c, d, e, g, h, i, j, k, l, m, o, p, q, r, s, t, u] = v;
    f(a); f(b); f(c); f(d); f(e); f(g); f(h); f(i); f(j); f(k); f(l); f(m); f(o); f(p); f(q); f(r); f(s); f(t); f(u);
  }
  // clang-format on
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class V>
struct IsTextMap<std::map<std::string, V>> : std::true_type {};

// The key of the n-th entry of a map variant; inference reads objects with such keys as maps.
std::string mapKey(size_t n);

template <class T>
std::vector<T> makeVariants();

// Instances of T that between them show every member in each of its shapes; the first is
// the default-constructed one. Made once per type.
template <class T>
const std::vector<T>& variants() {
  static const std::vector<T> made = makeVariants<T>();
  return made;
}

template <class T>
std::vector<T> makeVariants() {
  if constexpr (std::is_same_v<T, std::string>) {
    return {std::string(), std::string("x")};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {false, true};
  } else if constexpr (std::is_arithmetic_v<T>) {
    return {T{}, T{1}};
  } else if constexpr (IsOptional<T>::value) {
    std::vector<T> out{T{}};
    for (const auto& v : variants<typename T::value_type>()) out.emplace_back(v);
    return out;
  } else if constexpr (IsVector<T>::value) {
    return {T{}, variants<typename T::value_type>()};
  } else if constexpr (IsTextMap<T>::value) {
    T filled;
    size_t n = 0;
    for (const auto& v : variants<typename T::mapped_type>()) filled.emplace(mapKey(n++), v);
    return {T{}, std::move(filled)};
  } else {
    static_assert(std::is_aggregate_v<T>, "a view member is a text, bool, number, optional, list, map or aggregate");
    // Instance k gives every member its k-th shape, or its last when it has fewer.
    size_t count = 1;
    T probe{};
    forEachMember(probe, [&](auto& m) { count = std::max(count, variants<std::decay_t<decltype(m)>>().size()); });
    std::vector<T> out(count);
    for (size_t k = 0; k < count; ++k) {
      forEachMember(out[k], [&](auto& m) {
        const auto& shapes = variants<std::decay_t<decltype(m)>>();
        m = shapes[std::min(k, shapes.size() - 1)];
      });
    }
    return out;
  }
}

}  // namespace reflect

// The schema that every sample satisfies, as described above.
Json InferSchema(const std::vector<Json>& samples);

// The output schema of a view: always an object schema. Made once per view.
template <class View>
const Json& OutputSchema() {
  static const Json schema = [] {
    std::vector<Json> samples;
    for (const auto& v : reflect::variants<View>()) samples.emplace_back(v);
    return InferSchema(samples);
  }();
  return schema;
}

}  // namespace trevok::mcp
