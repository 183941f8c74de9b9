/*
 * Checks the form of a schema and then holds JSON values to it, both by recursion over the schema.
 * CheckSchema walks the schema alone and throws at the first problem; Validate walks schema and
 * value together and returns the first mismatch as text. Validate reads type names and required
 * names without testing them, so a schema must have passed CheckSchema before it is used. The path
 * grows with the recursion, so a message points at the place it is about.
 */
#include "mcp/jsonschema.h"

#include <cmath>
#include <set>

#include "base/error.h"
#include "base/quote.h"

namespace trevok::mcp {

namespace {

// $schema, title and description pass with any value, as nothing below looks at them. A keyword
// added here also needs its form tested in check and its effect written in validate, or it would
// be accepted and ignored.
const std::set<std::string>& known() {
  static const std::set<std::string> k{"$schema", "type", "properties",  "required", "additionalProperties",
                                       "items",   "enum", "description", "title"};
  return k;
}

const std::set<std::string>& typeNames() {
  static const std::set<std::string> t{"object", "array", "string", "integer", "number", "boolean", "null"};
  return t;
}

void check(const Json& s, const std::string& at) {
  // A boolean is a complete schema: true accepts everything, false nothing. This is also what lets
  // additionalProperties be a plain true or false.
  if (s.is_boolean()) return;
  if (!s.is_object()) throw Error("schema at " + at + " is not an object");
  for (const auto& [key, v] : s.items()) {
    if (!known().count(key)) throw Error("schema at " + at + " uses the unsupported keyword " + quote(key));
  }
  if (auto t = s.find("type"); t != s.end()) {
    auto one = [&](const Json& n) {
      if (!n.is_string() || !typeNames().count(n.get<std::string>()))
        throw Error("schema at " + at + " has a bad type");
    };
    if (t->is_array()) {
      for (const auto& n : *t) one(n);
    } else {
      one(*t);
    }
  }
  if (auto p = s.find("properties"); p != s.end()) {
    if (!p->is_object()) throw Error("schema at " + at + ": properties is not an object");
    // These keys are field names, not keywords, so they are not looked up in known(); only the
    // schemas below them are checked.
    for (const auto& [key, sub] : p->items()) check(sub, std::string(at).append("/properties/").append(key));
  }
  if (auto r = s.find("required"); r != s.end()) {
    if (!r->is_array()) throw Error("schema at " + at + ": required is not a list");
    for (const auto& n : *r) {
      if (!n.is_string()) throw Error("schema at " + at + ": required holds a non-text");
    }
  }
  if (auto a = s.find("additionalProperties"); a != s.end()) check(*a, at + "/additionalProperties");
  if (auto i = s.find("items"); i != s.end()) check(*i, at + "/items");
  if (auto e = s.find("enum"); e != s.end() && !e->is_array()) throw Error("schema at " + at + ": enum is not a list");
}

std::string typeOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: {
      double d = v.get<double>();
      // A float without a fraction counts as an integer: 3.0 gives "integer", 3.5 gives "number".
      // Infinity equals its own floor, so the isfinite test is what keeps it a "number".
      return std::isfinite(d) && std::floor(d) == d ? "integer" : "number";
    }
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    default: return "object";
  }
}

bool hasType(const Json& want, const std::string& got) {
  auto is = [&](const Json& n) {
    const auto& name = n.get_ref<const std::string&>();
    // typeOf reports the narrowest type, so "number" has to accept "integer" as well; otherwise
    // the value 3 would fail a number field.
    return name == got || (name == "number" && got == "integer");
  };
  if (want.is_array()) {
    for (const auto& n : want) {
      if (is(n)) return true;
    }
    return false;
  }
  return is(want);
}

// Numbers compare by value, so 1 and 1.0 are the same instance.
bool equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Members are matched by key because == on ordered_json also compares their order. With equal
    // sizes, finding each key of a in b is enough.
    for (const auto& [k, v] : a.items()) {
      auto it = b.find(k);
      if (it == b.end() || !equal(v, *it)) return false;
    }
    return true;
  }
  return a == b;
}

std::string brief(const Json& v) {
  std::string s = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  // 57 bytes and three dots keep a shortened text at 60 bytes.
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

std::string where(const std::string& at) { return at.empty() ? "root" : at; }

// JSON Pointer escaping of one key.
std::string token(const std::string& key) {
  std::string out;
  for (char c : key) {
    // Each character is escaped once, so the tilde of an escape is not escaped again: "a/b~c"
    // becomes "a~1b~0c".
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> validate(const Json& s, const Json& v, const std::string& at) {
  if (s.is_boolean()) {
    if (s.get<bool>()) return std::nullopt;
    return where(at) + ": not allowed";
  }
  std::string got = typeOf(v);
  if (auto t = s.find("type"); t != s.end() && !hasType(*t, got)) {
    std::string want;
    if (t->is_array()) {
      for (const auto& n : *t) want += (want.empty() ? "" : ", ") + quote(n.get<std::string>());
      want = "one of " + want;
    } else {
      want = quote(t->get<std::string>());
    }
    return where(at) + ": type: " + brief(v) + " has type " + quote(got) + ", want " + want;
  }
  if (auto e = s.find("enum"); e != s.end()) {
    bool ok = false;
    for (const auto& x : *e) ok = ok || equal(x, v);
    if (!ok) return where(at) + ": enum: " + brief(v) + " is not one of " + brief(*e);
  }
  // The object and array keywords apply only to values of that kind. With type ["object", "null"],
  // a null passes without its required keys being asked for.
  if (v.is_object()) {
    if (auto r = s.find("required"); r != s.end()) {
      std::string missing;
      for (const auto& n : *r) {
        if (!v.contains(n.get<std::string>())) missing += (missing.empty() ? "" : ", ") + quote(n.get<std::string>());
      }
      if (!missing.empty()) return where(at) + ": required: missing properties: " + missing;
    }
    auto props = s.find("properties");
    auto extra = s.find("additionalProperties");
    for (const auto& [key, value] : v.items()) {
      const Json* sub = nullptr;
      if (props != s.end()) {
        if (auto p = props->find(key); p != props->end()) sub = &*p;
      }
      if (!sub && extra != s.end()) {
        if (extra->is_boolean() && !extra->get<bool>()) {
          return where(at) + ": additionalProperties: unexpected property " + quote(key);
        }
        // Reached for a key that properties does not list, when additionalProperties is true or a
        // schema. Without the keyword sub stays null and the key is accepted unchecked.
        sub = &*extra;
      }
      if (sub) {
        if (auto err = validate(*sub, value, at + "/" + token(key))) return err;
      }
    }
  }
  if (v.is_array()) {
    if (auto i = s.find("items"); i != s.end()) {
      for (size_t n = 0; n < v.size(); ++n) {
        if (auto err = validate(*i, v[n], at + "/" + std::to_string(n))) return err;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

void CheckSchema(const Json& schema) { check(schema, "root"); }

std::optional<std::string> Validate(const Json& schema, const Json& value) { return validate(schema, value, ""); }

}  // namespace trevok::mcp
