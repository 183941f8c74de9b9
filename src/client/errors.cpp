// Error answers of the server and the questions callers ask about them.
#include <cctype>

#include "base/utf8.h"
#include "client/client.h"

namespace trevok::client {

namespace {

// The code and message of an error envelope {"error": {"code": ..., "message": ...}};
// nothing when the body is not exactly that shape.
std::optional<std::pair<std::string, std::string>> envelope(const std::string& body) {
  nlohmann::json doc = nlohmann::json::parse(utf8::valid(body), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto err = doc.find("error");
  if (err == doc.end() || !err->is_object()) return std::nullopt;
  std::string fields[2];
  const char* keys[2] = {"code", "message"};
  for (int i = 0; i < 2; ++i) {
    auto it = err->find(keys[i]);
    if (it == err->end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    fields[i] = it->get<std::string>();
  }
  return std::make_pair(fields[0], fields[1]);
}

bool hasStatus(const Error& e, int status) {
  auto a = e.find<APIError>();
  return a && a->StatusCode == status;
}

}  // namespace

APIError ParseError(const Response& response) {
  APIError e;
  e.StatusCode = response.StatusCode;
  if (auto env = envelope(response.Body); env && (!env->first.empty() || !env->second.empty())) {
    e.Code = env->first;
    e.Message = env->second;
    return e;
  }
  // Not an error envelope: the first line of the body, unless it is an HTML page or too
  // long to be a message.
  std::string_view s = response.Body;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  s = s.substr(0, s.find('\n'));
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  if (s.size() <= 200 && (s.empty() || s.front() != '<')) e.Message = std::string(s);
  return e;
}

bool IsNotFound(const Error& e) { return hasStatus(e, 404); }
bool IsUnauthorized(const Error& e) { return hasStatus(e, 401); }
bool IsForbidden(const Error& e) { return hasStatus(e, 403); }

}  // namespace trevok::client
