// JSON texts whose strings hold arbitrary bytes. JSON itself is UTF-8, but a document body is
// stored byte for byte, so a server may answer with (and expects) bytes that are not UTF-8
// inside a string. The JSON library refuses such bytes, so they travel through it as
// code points of the last private-use block, which protect/restore map without loss:
//   a byte 0x80-0xFF that is not part of valid UTF-8  <->  U+10FF80-U+10FFFF
//   a real code point U+10FF00-U+10FFFF                <->  U+10FF00 followed by that code point
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trevok::jsonbytes {

// Text with every invalid byte and every code point of the block mapped as above.
std::string protect(std::string_view raw);
// The same for a JSON text, where the block may also be written as \uDBFF\uDFxx escapes.
std::string protectJSON(std::string_view text);
// The inverse of protect (a lone mark stays as it is).
std::string restore(std::string_view text);

namespace detail {
template <class J>
void restoreAll(J& j) {
  if (j.is_string()) {
    auto& s = j.template get_ref<std::string&>();
    s = restore(s);
  } else if (j.is_array()) {
    for (auto& x : j) restoreAll(x);
  } else if (j.is_object()) {
    J copy = J::object();
    for (auto& [k, v] : j.items()) {
      restoreAll(v);
      copy[restore(k)] = std::move(v);
    }
    j = std::move(copy);
  }
}

template <class J>
J protectAll(const J& j) {
  if (j.is_string()) return J(protect(j.template get_ref<const std::string&>()));
  if (j.is_array()) {
    J out = J::array();
    for (const auto& x : j) out.push_back(protectAll(x));
    return out;
  }
  if (j.is_object()) {
    J out = J::object();
    for (const auto& [k, v] : j.items()) out[protect(k)] = protectAll(v);
    return out;
  }
  return j;
}

bool plain(std::string_view s);  // valid UTF-8 without a code point of the block
}  // namespace detail

// Parses a JSON text whose strings may hold any bytes; throws what J::parse throws.
template <class J = nlohmann::json>
J parse(std::string_view text) {
  if (detail::plain(text)) return J::parse(text);
  J j = J::parse(protectJSON(text));
  detail::restoreAll(j);
  return j;
}

// Writes a JSON value with its strings' bytes as they are (compact, like dump()).
template <class J>
std::string dump(const J& j) {
  try {
    return j.dump();
  } catch (const typename J::type_error&) {
    // A string is not UTF-8: written through the mapping.
  }
  return restore(detail::protectAll(j).dump());
}

}  // namespace trevok::jsonbytes
