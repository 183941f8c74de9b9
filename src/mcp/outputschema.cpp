/*
 * Derives one schema that covers a set of JSON samples. InferSchema collects pointers to the
 * samples, and infer merges them: it gathers the types seen, then recurses into the values grouped
 * by key and into all list elements together. Objects whose keys carry the marker from mapKey are
 * described as maps, other objects as records with a fixed set of keys. The samples are only
 * pointed at, so they must stay in place until infer returns.
 */
#include "mcp/outputschema.h"

#include <algorithm>
#include <string>

namespace trevok::mcp {

namespace {

// The keys of map variants start with a control character no view key has.
const std::string kMapMarker = "\x01map:";

bool isMapKey(const std::string& key) { return key.rfind(kMapMarker, 0) == 0; }

const char* typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    // A float is a "number" even when it is whole. A sample of 1.0 from a double member would
    // otherwise make the field look like an integer.
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    default: return "object";
  }
}

// Adds key to order after the key that precedes it in its own object, so that keys keep
// the order the views write them in.
void placeKey(std::vector<std::string>& order, const std::string& key, const std::string* before) {
  if (std::find(order.begin(), order.end(), key) != order.end()) return;
  auto at = order.begin();
  if (before) {
    at = std::find(order.begin(), order.end(), *before);
    // With order [a, c] and an object {a, b, c}, b goes right after a, giving [a, b, c]. A new key
    // that comes first in its object goes to the front.
    if (at != order.end()) ++at;
  }
  order.insert(at, key);
}

Json infer(const std::vector<const Json*>& samples) {
  static const std::vector<std::string> kTypeOrder{"object", "array", "string", "integer", "number", "boolean", "null"};
  std::vector<std::string> seen;
  std::vector<const Json*> objects, elements;
  for (const Json* s : samples) {
    std::string t = typeName(*s);
    if (std::find(seen.begin(), seen.end(), t) == seen.end()) seen.push_back(t);
    if (s->is_object()) objects.push_back(s);
    if (s->is_array()) {
      for (const auto& e : *s) elements.push_back(&e);
    }
  }
  // An integer field that also holds fractions is a number.
  if (std::find(seen.begin(), seen.end(), "number") != seen.end()) {
    seen.erase(std::remove(seen.begin(), seen.end(), "integer"), seen.end());
  }
  Json types = Json::array();
  // A fixed order makes the type list independent of the order of the samples.
  for (const auto& t : kTypeOrder) {
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) types.push_back(t);
  }
  Json schema = Json::object();
  // One type is written as a plain name, several as a list. Without samples no type is written,
  // and the schema {} accepts any value.
  if (types.size() == 1) {
    schema["type"] = types[0];
  } else if (!types.empty()) {
    schema["type"] = types;
  }

  if (!objects.empty()) {
    // One marked object is enough, because the sample of an empty map is {} and shows no marker
    // itself.
    bool isMap = std::any_of(objects.begin(), objects.end(), [](const Json* o) {
      return std::any_of(o->items().begin(), o->items().end(), [](const auto& kv) { return isMapKey(kv.key()); });
    });
    if (isMap) {
      std::vector<const Json*> values;
      for (const Json* o : objects) {
        // The marker keys are dropped here; only the values shape the schema, merged over all
        // entries of all samples.
        for (const auto& [k, v] : o->items()) values.push_back(&v);
      }
      schema["additionalProperties"] = infer(values);
    } else {
      std::vector<std::string> order;
      for (const Json* o : objects) {
        const std::string* before = nullptr;
        for (const auto& [k, v] : o->items()) {
          placeKey(order, k, before);
          before = &k;
        }
      }
      Json properties = Json::object();
      Json required = Json::array();
      for (const auto& key : order) {
        std::vector<const Json*> values;
        for (const Json* o : objects) {
          if (auto it = o->find(key); it != o->end()) values.push_back(&*it);
        }
        properties[key] = infer(values);
        // An object holds a key at most once, so equal counts mean every object had it. Seen in
        // two of three objects, a key stays optional.
        if (values.size() == objects.size()) required.push_back(key);
      }
      schema["properties"] = std::move(properties);
      schema["required"] = std::move(required);
      schema["additionalProperties"] = false;
    }
  }
  if (!elements.empty()) schema["items"] = infer(elements);
  return schema;
}

}  // namespace

std::string reflect::mapKey(size_t n) { return kMapMarker + std::to_string(n); }

Json InferSchema(const std::vector<Json>& samples) {
  std::vector<const Json*> list;
  list.reserve(samples.size());
  for (const auto& s : samples) list.push_back(&s);
  return infer(list);
}

}  // namespace trevok::mcp
