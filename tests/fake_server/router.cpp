/*
 * Supplies what request handlers share: failures thrown as ApiFailure, answers wrapped in a "data"
 * object, typed access to the request, and the route table. Paths and route patterns go through
 * the same splitPath, and Router::match compares them segment by segment and captures the
 * parameters. A handler then reads those with Call::param and the body with Call::body and the opt
 * functions. A failed check leaves by exception, so a handler should check its input before it
 * changes the store.
 */
#include "fake_server/router.h"

#include "base/jsonbytes.h"
#include "fake_server/store.h"

#include <sstream>

namespace trevok::fake {

// Does not return: the helpers below rely on the throw, and so does code that uses a value right
// after its check.
void fail(int status, const std::string& code, const std::string& message) { throw ApiFailure{status, code, message}; }
void badRequest(const std::string& message) { fail(400, "invalid_request", message); }
void notFound(const std::string& message) { fail(404, "not_found", message); }
void conflict(const std::string& message) { fail(409, "conflict", message); }
void forbidden(const std::string& message) { fail(403, "forbidden", message); }

// The role is checked only when the call has both a product and a user; without either one it
// passes.
void requireOwner(const Call& c) {
  if (c.product && c.user && Store::role(*c.product, *c.user) != "owner") forbidden("role required: owner");
}

namespace {

// Texts are stored byte for byte and answered as they are, also when they are not UTF-8.
std::string dumpText(const ojson& value) { return jsonbytes::dump(value); }

// data must already be JSON text, as it is pasted in unescaped.
Reply envelope(int status, const std::string& data) { return Reply{status, "{\"data\":" + data + "}"}; }

}  // namespace

Reply ok(const ojson& data) { return envelope(200, dumpText(data)); }
Reply created(const ojson& data) { return envelope(201, dumpText(data)); }
Reply ok(const json& item, const Schema& schema) { return envelope(200, recordText(item, schema)); }
Reply created(const json& item, const Schema& schema) { return envelope(201, recordText(item, schema)); }
Reply noContent() { return Reply{204, ""}; }

// Anything but an array, null included, gives an empty list rather than an error.
Reply okList(const json& items, const Schema& schema) {
  ListOut out;
  if (items.is_array())
    for (const auto& item : items) out.add(item, schema);
  return out.done();
}

void ListOut::separate() {
  if (!first_) text_ += ',';
  first_ = false;
}

void ListOut::add(const json& item, const Schema& schema) {
  separate();
  appendRecord(text_, item, schema);
}

void ListOut::add(const ojson& value) {
  separate();
  text_ += dumpText(value);
}

// Closes the list and its enclosing object, then moves the text out, so the ListOut is finished
// after this call.
Reply ListOut::done() {
  text_ += "]}";
  return Reply{200, std::move(text_)};
}

// The static empty string lets a missing parameter be returned by reference without dangling.
const std::string& Call::param(const std::string& name) const {
  static const std::string empty;
  auto it = params.find(name);
  return it == params.end() ? empty : it->second;
}

std::string Call::query(const std::string& key) const {
  auto it = req.query.find(key);
  return it == req.query.end() ? "" : it->second;
}

// Parses on first use and keeps the result, so later calls return the same object. body_ is set
// only after both checks, so a bad body fails again on each call.
const json& Call::body() {
  if (!body_) {
    json parsed;
    try {
      parsed = jsonbytes::parse(req.body);
    } catch (const json::exception&) {
      badRequest("the request body is not valid JSON");
    }
    if (!parsed.is_object()) badRequest("the request body must be a JSON object");
    body_ = std::move(parsed);
  }
  return *body_;
}

namespace {

// A JSON null counts as absent, so the opt functions below give nullopt for both {"a":null} and
// {}. The body must be an object, as Call::body ensures.
const json* field(const json& body, const char* key) {
  auto it = body.find(key);
  return it == body.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> optText(const json& body, const char* key) {
  const json* v = field(body, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) badRequest(std::string(key) + " must be a text");
  return v->get<std::string>();
}

// Stricter than the store's output side: 2.0 is a float in JSON and is refused here, not rounded.
std::optional<long long> optInt(const json& body, const char* key) {
  const json* v = field(body, key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) badRequest(std::string(key) + " must be an integer");
  return v->get<long long>();
}

std::optional<bool> optBool(const json& body, const char* key) {
  const json* v = field(body, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) badRequest(std::string(key) + " must be true or false");
  return v->get<bool>();
}

// An empty list gives an empty vector, not nullopt, so a caller can tell "clear it" from "not
// sent". One element of another type refuses the whole list.
std::optional<std::vector<std::string>> optTexts(const json& body, const char* key) {
  const json* v = field(body, key);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  if (v->is_array())
    for (const auto& e : *v) {
      if (!e.is_string()) badRequest(std::string(key) + " must be a list of texts");
      out.push_back(e.get<std::string>());
    }
  else
    badRequest(std::string(key) + " must be a list of texts");
  return out;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Decodes once, from left to right: "%2B" becomes "+" and is not turned into a blank afterwards.
// An incomplete or invalid escape such as "%4" or "%zz" is copied as it is.
std::string percentDecode(const std::string& text, bool plusIsBlank) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      // Skips the two hex digits; the loop itself steps over the last character.
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Splits before decoding, so "a%2Fb" stays one segment "a/b". Empty segments in the middle are
// kept: "/a//b" gives "a", "", "b".
std::vector<std::string> splitPath(const std::string& rawPath) {
  std::vector<std::string> segments;
  std::string current;
  std::istringstream in(rawPath);
  while (std::getline(in, current, '/')) segments.push_back(percentDecode(current, false));
  // getline yields no piece after a final "/". Adding it makes the removal below take exactly that
  // one: "/a/" gives "a", while "/a//" keeps an empty segment after "a".
  if (!rawPath.empty() && rawPath.back() == '/') segments.push_back("");
  // Leading "/" gives an empty first segment; one trailing "/" is ignored.
  if (!segments.empty() && segments.front().empty()) segments.erase(segments.begin());
  if (!segments.empty() && segments.back().empty()) segments.pop_back();
  return segments;
}

std::map<std::string, std::string> parseQuery(const std::string& rawQuery) {
  std::map<std::string, std::string> out;
  std::string pair;
  std::istringstream in(rawQuery);
  while (std::getline(in, pair, '&')) {
    if (pair.empty()) continue;
    // Only the first "=" separates, so "a=b=c" gives "b=c" for a. Without "=", substr takes the
    // whole pair as the key, with an empty value.
    auto eq = pair.find('=');
    std::string key = percentDecode(pair.substr(0, eq), true);
    std::string value = eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1), true);
    out.emplace(key, value);  // the first value of a repeated key stays
  }
  return out;
}

void Router::add(const std::string& method, const std::string& pattern, Access access, Handler handler) {
  routes_.push_back(Route{method, splitPath(pattern), access, std::move(handler)});
}

// Returns null when nothing fits; pathKnown then tells whether the path exists under another
// method. params is written only when a route is chosen. The pointer leads into routes_.
const Route* Router::match(const std::string& method, const std::vector<std::string>& segments,
                           std::map<std::string, std::string>& params, bool& pathKnown) const {
  // Of the routes that match, the one with the most literal segments wins, so that
  // ".../{id}/revisions" is not taken for ".../{id}/{kind}".
  pathKnown = false;
  const Route* best = nullptr;
  int bestLiterals = -1;
  for (const auto& route : routes_) {
    if (route.pattern.size() != segments.size()) continue;
    std::map<std::string, std::string> captured;
    int literals = 0;
    bool same = true;
    for (size_t i = 0; i < segments.size() && same; ++i) {
      const auto& p = route.pattern[i];
      // A placeholder needs a name between its braces; "{}" is compared as literal text.
      if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
        captured[p.substr(1, p.size() - 2)] = segments[i];
      } else {
        same = p == segments[i];
        ++literals;
      }
    }
    if (!same) continue;
    pathKnown = true;
    // The strict comparison lets the route added first win a tie.
    if (route.method == method && literals > bestLiterals) {
      best = &route;
      bestLiterals = literals;
      params = std::move(captured);
    }
  }
  return best;
}

// The order matters only for routes of the same method that fit a path with equally many literal
// segments.
void addAllRoutes(Router& router) {
  addAccountRoutes(router);
  addRequirementRoutes(router);
  addConstraintRoutes(router);
  addDefectRoutes(router);
  addCommentRoutes(router);
  addReferenceRoutes(router);
  addStructureRoutes(router);
  addTestingRoutes(router);
  addTestRunRoutes(router);
  addDocumentRoutes(router);
}

}  // namespace trevok::fake
