// Output formats, the JSON writer and the key-value record printer.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "output/format.h"

namespace trevok::output {

// Aligns cells: every cell but the last of a line is padded to its column's widest cell
// plus two blanks; widths are terminal columns (utf8::width). Each line ends with "\n".
std::string align(const std::vector<std::vector<std::string>>& lines);
// The same for cells that view texts kept elsewhere.
std::string alignCells(const std::vector<std::vector<std::string_view>>& lines);

using Json = nlohmann::ordered_json;

// Writes one value as JSON with two-blank indentation and a closing line break. No HTML
// escaping; invalid UTF-8 is written as U+FFFD. Keys keep the value's order (views build
// their objects in declared order; maps are sorted before they get here).
void WriteJSON(std::ostream& out, const Json& value);
std::string ToJSON(const Json& value);

// Writes an array of n items exactly as WriteJSON writes the whole array, building and
// writing one item at a time, so a long list is never held twice in memory.
void WriteJSONArray(std::ostream& out, size_t n, const std::function<Json(size_t)>& item);

// One flat JSON object written key by key straight into text, exactly as WriteJSON writes
// it at the given depth (indent: the blanks before its closing brace). For long lists,
// where building each item as a JSON value first would cost more than the listing.
class ObjectText {
 public:
  ObjectText(std::string& out, unsigned indent);
  void text(std::string_view key, std::string_view value);
  void integer(std::string_view key, int64_t value);
  void boolean(std::string_view key, bool value);
  // Closes the object; "{}" when it has no keys.
  void end();

 private:
  void key(std::string_view name);
  std::string& out_;
  unsigned indent_;
  bool empty_ = true;
};

// An array of n flat objects, each written by item; the same text as WriteJSON of the
// whole array.
void WriteJSONObjects(std::ostream& out, size_t n, const std::function<void(ObjectText&, size_t)>& item);

// An object as WriteJSON writes it, but for its key `key` (present in value, whose value
// there is passed over): an array of n flat objects, each written by item. For a view whose
// one long list would be slow to build as a Json value.
void WriteJSONWithObjects(std::ostream& out, const Json& value, std::string_view key, size_t n,
                          const std::function<void(ObjectText&, size_t)>& item);

struct Field {
  std::string Label;
  std::string Value;
};

// A titled set of key-value lines; value is the JSON form.
void Record(std::ostream& out, Format format, const std::string& title, const std::vector<Field>& fields,
            const Json& value);

// Throws a write error when the stream has failed.
void checkWrite(std::ostream& out);

}  // namespace trevok::output
