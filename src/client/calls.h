// The three shapes every typed call is made of: a list read, a single read and a send.
// Internal to the client library.
#pragma once

#include <future>
#include <memory>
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

// Whether a success answer's list is empty, told from its first bytes where the envelope
// starts with its data (an empty body or a null data is an empty list); unknown otherwise.
std::optional<bool> listAnswerEmpty(std::string_view body);

// GET into a list of T that is read on another thread: the request and its status are
// dealt with here, in turn with the caller's other requests; reading the answer is not.
template <class T>
ListReading<T> listReadLater(const Client& c, const Ctx& ctx, std::string path, Strings strings) {
  auto r = std::make_shared<Response>(c.send(ctx, "GET", path, "", std::nullopt));
  Client::decodeAnswer(*r, "GET", path, nullptr, nullptr, strings);  // an error answer throws here
  ListReading<T> reading;
  reading.Empty = r->StatusCode == 204 ? std::optional<bool>(true) : listAnswerEmpty(r->Body);
  reading.Items = std::async(std::launch::async, [r, path = std::move(path), strings] {
    std::vector<T> out;
    Client::decodeAnswer(
        *r, "GET", path, [&out](const nlohmann::json& data) { readList(data, out); }, listFastReader(out), strings);
    return out;
  });
  return reading;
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
