// The three shapes every typed call is made of: a list read, a single read and a send.
// Internal to the client library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "client/client.h"
#include "client/paths.h"

namespace trevok::client {

template <class T>
void readList(const nlohmann::json& data, std::vector<T>& out) {
  if (!data.is_array()) throw Error(std::string("want a list, got ") + data.type_name());
  out.reserve(data.size());
  for (const auto& item : data) {
    out.emplace_back();
    if (item.is_null()) continue;
    if constexpr (std::is_same_v<T, std::string>) {
      if (!item.is_string()) throw Error(std::string("want a list of texts, got ") + item.type_name());
    }
    item.get_to(out.back());
  }
}

// The fast reader of a list of T, where there is one.
template <class T>
BodyDecoder listFastReader(std::vector<T>& out) {
  if constexpr (requires { readListAnswer(std::string(), out); }) {
    return [&out](const std::string& body) { return readListAnswer(body, out); };
  } else {
    static_assert(std::is_same_v<T, std::string>, "a record read as a list belongs in TREVOK_CLIENT_LIST_RECORDS");
    return nullptr;
  }
}

// GET into a list of T.
template <class T>
std::vector<T> listRead(const Client& c, const Ctx& ctx, const std::string& path, Strings strings = Strings::Replace) {
  std::vector<T> out;
  c.Do(
      ctx, "GET", path, std::nullopt, [&out](const nlohmann::json& data) { readList(data, out); }, listFastReader(out),
      strings);
  return out;
}

// GET into one T.
template <class T>
T singleRead(const Client& c, const Ctx& ctx, const std::string& path, Strings strings = Strings::Replace) {
  T out;
  c.Do(ctx, "GET", path, std::nullopt, into(out), nullptr, strings);
  return out;
}

// The method with a request value, the answer decoded into one T.
template <class T>
T sendRecord(const Client& c, const Ctx& ctx, const char* method, const std::string& path,
             const nlohmann::ordered_json& body, Strings strings = Strings::Replace) {
  T out;
  c.Do(ctx, method, path, body, into(out), nullptr, strings);
  return out;
}

}  // namespace trevok::client
