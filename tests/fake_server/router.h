// Routes of the fake server. An endpoint is a handler registered for a method and a path
// pattern under /api/v1 ("/products/{p}/requirements/{id}"); it reads and changes the
// store through Call and answers with a Reply, or throws ApiFailure for an error answer.
// To add endpoints, write a routes_<area>.cpp with an add<Area>Routes(Router&) function
// and list it in addAllRoutes (routes.cpp).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_server/fake_server.h"
#include "fake_server/records.h"

namespace trevok::fake {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

class Store;

// An error answer: {"error": {"code": code, "message": message}} with the status.
struct ApiFailure {
  int status;
  std::string code;
  std::string message;
};

[[noreturn]] void fail(int status, const std::string& code, const std::string& message);
[[noreturn]] void badRequest(const std::string& message);  // 400 invalid_request
[[noreturn]] void notFound(const std::string& message);    // 404 not_found
[[noreturn]] void conflict(const std::string& message);    // 409 conflict
[[noreturn]] void forbidden(const std::string& message);   // 403 forbidden

// A success answer: its status and body, {"data": ...} or empty.
struct Reply {
  int status = 200;
  std::string body;
};
Reply ok(const ojson& data);
Reply created(const ojson& data);
Reply ok(const json& item, const Schema& schema);  // one stored item as its record
Reply created(const json& item, const Schema& schema);
Reply okList(const json& items, const Schema& schema);  // every item of a stored list
Reply noContent();

// A list answer written as it is built.
class ListOut {
 public:
  void add(const json& item, const Schema& schema);
  void add(const ojson& value);
  Reply done();

 private:
  void separate();
  std::string text_ = "{\"data\":[";
  bool first_ = true;
};

// One routed request with everything a handler needs. Handlers run under the store lock.
struct Call {
  Call(const LoggedRequest& r, std::map<std::string, std::string> p, Store& s)
      : req(r), params(std::move(p)), store(s) {}

  const LoggedRequest& req;
  std::map<std::string, std::string> params;  // decoded path captures, by name
  Store& store;
  const json* user = nullptr;  // the caller (null on routes without a token)
  json* product = nullptr;     // the product of {p}

  const std::string& param(const std::string& name) const;
  std::string query(const std::string& key) const;  // "" when absent
  const json& body();                               // the JSON object sent; 400 otherwise

 private:
  std::optional<json> body_;
};

using Handler = std::function<Reply(Call&)>;

// For a change that needs more than the route's access, such as archiving through a patch.
void requireOwner(const Call& c);

enum class Access {
  Public,  // no token needed
  Read,    // a known token
  Write,   // a known token and a role that may write (not viewer)
  Owner,   // a known token and the owner role (archive, delete)
};

struct Route {
  std::string method;
  std::vector<std::string> pattern;  // literal segments and {name} captures
  Access access;
  Handler handler;
};

class Router {
 public:
  void add(const std::string& method, const std::string& pattern, Access access, Handler handler);

  // The route for the decoded segments of a path below /api/v1, or null. pathKnown tells
  // whether the path matched a route of another method (a 405 rather than a 404).
  const Route* match(const std::string& method, const std::vector<std::string>& segments,
                     std::map<std::string, std::string>& params, bool& pathKnown) const;

 private:
  std::vector<Route> routes_;
};

void addAllRoutes(Router& router);
void addAccountRoutes(Router& router);
void addRequirementRoutes(Router& router);
void addConstraintRoutes(Router& router);
void addDefectRoutes(Router& router);
void addCommentRoutes(Router& router);
void addReferenceRoutes(Router& router);
void addStructureRoutes(Router& router);
void addTestingRoutes(Router& router);
void addTestRunRoutes(Router& router);
void addDocumentRoutes(Router& router);

// Readers of one field of a request body: absent (or null) gives nothing, a value of
// another type is a 400 naming the field.
std::optional<std::string> optText(const json& body, const char* key);
std::optional<long long> optInt(const json& body, const char* key);
std::optional<bool> optBool(const json& body, const char* key);
std::optional<std::vector<std::string>> optTexts(const json& body, const char* key);
std::string trim(const std::string& s);

// Path helpers shared with the scripted answers.
std::string percentDecode(const std::string& text, bool plusIsBlank);
std::vector<std::string> splitPath(const std::string& rawPath);  // decoded segments, no empty ends
std::map<std::string, std::string> parseQuery(const std::string& rawQuery);

}  // namespace trevok::fake
