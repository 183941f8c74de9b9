// The list reader: a list answer read straight from its text by simdjson's on-demand
// parser, without a tree of the whole answer. It gives up (false) wherever the general
// reader could see the answer differently or would raise an error; the caller then reads
// the answer that way, so the results and every error text stay those of the general reader.
#include <optional>
#include <string>
#include <vector>

#include "client/ondemand_fields.h"
#include "client/records.h"

namespace trevok::client {

namespace {

using namespace detail::fast;  // the reader's own helpers
namespace od = simdjson::ondemand;

template <class T>
bool readOnDemand(const std::string& body, std::vector<T>& out) {
  if (hasSurrogateEscape(body)) return false;
  thread_local od::parser parser;
  // The parser reads a little past the end; a body sized ahead has the room already.
  std::optional<simdjson::padded_string> copy;
  od::document doc;
  od::object envelope;
  if (iterateAnswer(parser, body, copy, doc) || doc.get_object().get(envelope)) return false;

  bool seen = false;
  std::optional<std::vector<T>> data;  // the last "data", as in the general reader; nullopt for null
  auto readData = [&](std::string_view key, od::value& value) {
    if (key != "data") return valid(value);
    seen = true;
    data.reset();
    bool null = false;
    if (value.is_null().get(null)) return false;
    if (null) return true;
    od::array items;
    size_t count = 0;
    if (value.get_array().get(items) || items.count_elements().get(count)) return false;
    std::vector<T> list;
    list.reserve(count);
    for (auto e : items) {
      od::value item;
      od::json_type type;
      // NOLINTNEXTLINE(performance-move-const-arg): get is &&-qualified
      if (std::move(e).get(item) || item.is_null().get(null)) return false;
      list.emplace_back();
      if (null) continue;
      if (item.type().get(type) || type != od::json_type::object || !decode(item, list.back())) return false;
    }
    data = std::move(list);
    return true;
  };
  if (!eachField(envelope, readData)) return false;
  const char* rest = nullptr;
  // Past the end is the only place the reader may stand: anything else follows the envelope.
  if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return false;
  if (!seen) return false;
  if (data) out = std::move(*data);  // null: the destination keeps its zero value
  return true;
}

}  // namespace

#define TREVOK_CLIENT_DEFINE_LIST_READER(T) \
  bool readListAnswer(const std::string& body, std::vector<T>& out) { return readOnDemand(body, out); }
TREVOK_CLIENT_LIST_RECORDS(TREVOK_CLIENT_DEFINE_LIST_READER)
#undef TREVOK_CLIENT_DEFINE_LIST_READER

}  // namespace trevok::client
