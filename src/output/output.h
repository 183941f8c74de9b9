// Output formats, the JSON writer and the key-value record printer.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace trevok::output {

using Json = nlohmann::ordered_json;

// "table", "md" or "json".
using Format = std::string;

// Trims, lower-cases and maps "", "table", "text" -> table; "md", "markdown" -> md;
// "json" -> json. Anything else throws.
Format ParseFormat(const std::string& text);

// Writes one value as JSON with two-blank indentation and a closing line break. No HTML
// escaping; invalid UTF-8 is written as U+FFFD. Keys keep the value's order (views build
// their objects in declared order; maps are sorted before they get here).
void WriteJSON(std::ostream& out, const Json& value);
std::string ToJSON(const Json& value);

// Writes an array of n items exactly as WriteJSON writes the whole array, building and
// writing one item at a time, so a long list is never held twice in memory.
void WriteJSONArray(std::ostream& out, size_t n, const std::function<Json(size_t)>& item);

struct Field {
  std::string Label;
  std::string Value;
};

// A titled set of key-value lines; value is the JSON form.
void Record(std::ostream& out, const Format& format, const std::string& title,
            const std::vector<Field>& fields, const Json& value);

// Throws a write error when the stream has failed.
void checkWrite(std::ostream& out);

}  // namespace trevok::output
