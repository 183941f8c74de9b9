/*
 * Holds the fake server's data as one JSON tree and hands out pointers and references into it, so
 * callers change the stored data directly. The constructor takes the seed and normalizes it,
 * filling in missing lists, IDs, defaults and numbers, which the lookups and the routes then build
 * on. Fields are read through tolerant helpers that give an empty value for a missing or wrongly
 * typed one. New numbers come from marks kept in each product, which normalizing sets up and
 * takeSequence moves on.
 */
#include "fake_server/store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace trevok::fake {

// Neither throws nor adds the key: a missing field, a null and a number all read as "". Callers
// therefore can't tell a missing text from an empty one.
std::string text(const json& obj, const char* key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

// A fraction is cut toward zero, so 3.9 reads as 3; a number written as a text, such as "3", reads
// as 0.
long long integer(const json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float()) return static_cast<long long>(it->get<double>());
  return 0;
}

// Only a JSON true counts; 1 and "true" read as false.
bool flag(const json& obj, const char* key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

// Scrambles a number so that neighbouring counter values give unlike results; equal input gives
// equal output. The arithmetic is unsigned, so overflow just wraps.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The number of an identifier such as "FR-12", or 0.
long long identifierNumber(const std::string& identifier) {
  // The last dash counts, so "SEC-API-7" gives 7. Nothing after the dash gives 0.
  auto dash = identifier.rfind('-');
  if (dash == std::string::npos || dash + 1 >= identifier.size()) return 0;
  long long n = 0;
  for (size_t i = dash + 1; i < identifier.size(); ++i) {
    // One character that is no digit voids the whole number: "FR-12a" gives 0, not 12.
    if (!std::isdigit(static_cast<unsigned char>(identifier[i]))) return 0;
    n = n * 10 + (identifier[i] - '0');
  }
  return n;
}

void ensureList(json& obj, const char* key) {
  if (!obj.contains(key) || !obj[key].is_array()) obj[key] = json::array();
}

// Any role other than viewer and owner ranks in the middle, so two such roles count as equal.
int roleRank(const std::string& role) {
  if (role == "viewer") return 0;
  if (role == "owner") return 2;
  return 1;
}

}  // namespace

Store::Store(json seed, std::string fixedNow) : root_(std::move(seed)), fixedNow_(std::move(fixedNow)) {
  // Normalizing reads and adds keys on the root, which needs an object.
  if (!root_.is_object()) root_ = json::object();
  normalize();
}

// Draws the next counter value and lays its scrambled bits out in the form of a version 4 UUID:
// the literal 4 is the version, and 0x8000 with 14 bits below it makes the fourth group start with
// 8, 9, a or b. The 36 characters and the closing zero fit the buffer.
std::string Store::newId() {
  std::uint64_t a = splitmix(++idCounter_);
  std::uint64_t b = splitmix(a);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}

std::string Store::now() const {
  // A fixed time is answered exactly as given; otherwise it is the current UTC time in whole
  // seconds.
  if (!fixedNow_.empty()) return fixedNow_;
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Missing IDs are drawn in the order of this walk, so moving a step changes which IDs a seed's
// items get.
void Store::normalize() {
  if (!root_.contains("version") || !root_["version"].is_object())
    root_["version"] = {{"version", "1.0.0"}, {"api_level", 1}};
  ensureList(root_, "users");
  for (auto& u : root_["users"]) {
    if (!u.is_object()) continue;
    if (!u.contains("user") || !u["user"].is_object()) u["user"] = json::object();
    if (text(u["user"], "id").empty()) u["user"]["id"] = newId();
  }
  ensureList(root_, "products");
  for (auto& p : root_["products"])
    if (p.is_object()) normalizeProduct(p);
}

void Store::normalizeProduct(json& p) {
  if (text(p, "id").empty()) p["id"] = newId();
  const std::string pid = p["id"];
  // This loop must come first: the defaults below answer the ID of a category or status, which
  // would be empty before it is filled in here. Members get no ID, as role finds them by user_id.
  for (const char* key : {"members", "categories", "statuses", "sprints", "milestones", "pyramid_levels",
                          "runtime_environments", "components", "capabilities", "requirements", "constraints",
                          "defects", "test_cases", "campaigns", "results", "comments", "documents"}) {
    ensureList(p, key);
    for (auto& item : p[key])
      if (item.is_object() && std::string(key) != "members" && text(item, "id").empty()) item["id"] = newId();
  }

  for (auto& r : p["requirements"]) {
    if (!r.is_object()) continue;
    r["product_id"] = pid;
    // The kind has to be set before the category, whose default is looked up by it.
    if (text(r, "kind").empty()) r["kind"] = "requirement";
    if (text(r, "category_id").empty()) r["category_id"] = defaultCategory(p, r["kind"]);
    if (text(r, "status_id").empty()) r["status_id"] = defaultStatus(p, "requirement");
    ensureList(r, "assignees");
    ensureList(r, "capability_ids");
  }
  // An empty prefix means numbering per category, so each item's category must be settled by now.
  numberItems(p, "requirements", "");

  for (auto& c : p["constraints"]) {
    if (!c.is_object()) continue;
    c["product_id"] = pid;
    if (text(c, "category_id").empty()) c["category_id"] = defaultCategory(p, "constraint");
    if (text(c, "compliance_state").empty()) c["compliance_state"] = "not_assessed";
    ensureList(c, "capability_ids");
  }
  numberItems(p, "constraints", "");

  std::string defectPrefix = text(p, "defect_prefix").empty() ? "DF" : text(p, "defect_prefix");
  for (auto& d : p["defects"]) {
    if (!d.is_object()) continue;
    d["product_id"] = pid;
    if (text(d, "criticality").empty()) d["criticality"] = "medium";
    if (text(d, "status_id").empty()) d["status_id"] = defaultStatus(p, "defect");
    ensureList(d, "assignees");
    ensureList(d, "links");
    for (auto& l : d["links"])
      if (l.is_object() && text(l, "id").empty()) l["id"] = newId();
  }
  numberItems(p, "defects", defectPrefix);

  for (auto& doc : p["documents"]) {
    if (!doc.is_object()) continue;
    doc["product_id"] = pid;
  }
  numberItems(p, "documents", "DOC");

  for (auto& t : p["test_cases"]) {
    if (!t.is_object()) continue;
    if (text(t, "execution_mode").empty()) t["execution_mode"] = "manual";
    ensureList(t, "requirement_links");
    ensureList(t, "constraint_ids");
    ensureList(t, "environments");
  }
}

// Sequence numbers and identifiers: an item with an identifier keeps it (its number is
// taken from it when missing); the others get the next number of their category.
void Store::numberItems(json& product, const char* listKey, const std::string& fixedPrefix) {
  // Two passes, so that no new number collides with one found later in the list. With "FR-7" and
  // an item without identifier in the same category, the first pass finds 7 and the second gives
  // 8, hence "FR-8".
  json& list = product[listKey];
  std::map<std::string, long long> highest;  // per category ID ("" with a fixed prefix)
  auto keyOf = [&](const json& item) { return fixedPrefix.empty() ? text(item, "category_id") : std::string(); };
  for (auto& item : list) {
    if (!item.is_object()) continue;
    long long n = integer(item, "sequence_number");
    if (n == 0 && !text(item, "identifier").empty()) {
      n = identifierNumber(text(item, "identifier"));
      item["sequence_number"] = n;
    }
    auto& h = highest[keyOf(item)];
    h = std::max(h, n);
  }
  for (auto& item : list) {
    if (!item.is_object() || !text(item, "identifier").empty()) continue;
    long long n = integer(item, "sequence_number");
    if (n == 0) {
      n = ++highest[keyOf(item)];
      item["sequence_number"] = n;
    }
    std::string prefix = fixedPrefix.empty() ? categoryPrefix(product, text(item, "category_id")) : fixedPrefix;
    // A category without a prefix leaves its items numbered but without an identifier.
    if (!prefix.empty()) item["identifier"] = prefix + "-" + std::to_string(n);
  }
  // Numbers of stored items are given; so is any number that a later deletion frees.
  json& marks = product["sequence_marks"];
  if (!marks.is_object()) marks = json::object();
  // The key must be built as in takeSequence, such as "defects:" for a list numbered as a whole. A
  // higher mark already in the seed is kept.
  for (const auto& [category, n] : highest) {
    std::string key = std::string(listKey) + ":" + category;
    marks[key] = std::max(integer(marks, key.c_str()), n);
  }
}

const json* Store::userByToken(const std::string& token) const {
  // A user without a token reads as "", so an empty token would match that user.
  if (token.empty()) return nullptr;
  for (const auto& u : root_["users"])
    if (text(u, "token") == token) return &u["user"];
  return nullptr;
}

json* Store::product(const std::string& id) {
  for (auto& p : root_["products"])
    if (text(p, "id") == id) return &p;
  return nullptr;
}

json& Store::items(json& product, const char* key) {
  ensureList(product, key);
  return product[key];
}

json* Store::byId(json& list, const std::string& id) {
  // Items without an ID read as "" and would match an empty one.
  if (id.empty()) return nullptr;
  for (auto& item : list)
    if (text(item, "id") == id) return &item;
  return nullptr;
}

json* Store::byRef(json& list, const std::string& ref) {
  // An exact ID wins over an identifier, which may be in any letter case.
  if (json* item = byId(list, ref)) return item;
  if (ref.empty()) return nullptr;
  std::string want = lower(ref);
  for (auto& item : list)
    if (lower(text(item, "identifier")) == want) return &item;
  return nullptr;
}

std::string Store::defaultCategory(json& product, const std::string& entityType) {
  const json* best = nullptr;
  // The strict comparison keeps the first of several equal positions; a missing position counts as
  // 0.
  for (const auto& c : items(product, "categories"))
    if (text(c, "entity_type") == entityType && (!best || integer(c, "position") < integer(*best, "position")))
      best = &c;
  return best ? text(*best, "id") : "";
}

std::string Store::defaultStatus(json& product, const std::string& entityType) {
  const json* best = nullptr;
  for (const auto& s : items(product, "statuses")) {
    if (text(s, "entity_type") != entityType) continue;
    // A status marked as default wins whatever its position; the lowest position decides only when
    // none is marked.
    if (flag(s, "is_default")) return text(s, "id");
    if (!best || integer(s, "position") < integer(*best, "position")) best = &s;
  }
  return best ? text(*best, "id") : "";
}

const json* Store::category(json& product, const std::string& id) { return byId(items(product, "categories"), id); }

const json* Store::status(json& product, const std::string& id) { return byId(items(product, "statuses"), id); }

bool Store::closedStatus(json& product, const std::string& statusId) {
  const json* s = status(product, statusId);
  // An unknown status counts as not closed.
  return s && flag(*s, "is_closed");
}

// One above the highest number, not the count, so gaps are not filled; an empty list gives 1. A
// null category covers the whole list.
long long Store::nextSequence(const json& list, const std::string* categoryId) {
  long long n = 0;
  for (const auto& item : list)
    if (!categoryId || text(item, "category_id") == *categoryId) n = std::max(n, integer(item, "sequence_number"));
  return n + 1;
}

long long Store::takeSequence(json& product, const char* list, const std::string* categoryId) {
  std::string key = std::string(list) + ":" + (categoryId ? *categoryId : "");
  json& marks = product["sequence_marks"];
  if (!marks.is_object()) marks = json::object();
  // The mark keeps a deleted item's number from being given again. When items 1 to 4 exist and 4
  // is deleted, the list alone would give 4, but the mark of 4 gives 5.
  long long n = std::max(nextSequence(items(product, list), categoryId), integer(marks, key.c_str()) + 1);
  marks[key] = n;
  return n;
}

std::string Store::categoryPrefix(json& product, const std::string& categoryId) {
  const json* c = category(product, categoryId);
  return c ? text(*c, "prefix") : "";
}

std::string Store::role(const json& product, const json& user) {
  // Owner stands for administrators and for users without a role among the members; the last
  // matching membership with a role decides.
  std::string role = "owner";
  if (!flag(user, "is_admin") && product.contains("members") && product["members"].is_array())
    for (const auto& m : product["members"])
      if (text(m, "user_id") == text(user, "id") && !text(m, "role").empty()) role = text(m, "role");
  if (user.contains("token") && user["token"].is_object()) {
    std::string cap = text(user["token"], "role_cap");
    // The cap can only lower a role: "viewer" turns an owner into a viewer, while "owner" leaves a
    // viewer as is. It applies to administrators too.
    if (!cap.empty() && roleRank(cap) < roleRank(role)) role = cap;
  }
  return role;
}

}  // namespace trevok::fake
