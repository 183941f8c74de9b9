// The in-memory store of the fake server: the seed document, normalized (IDs, identifiers
// and defaults filled in), plus the rules shared by the endpoints: lookups by ID or
// identifier, default categories and statuses, the next identifier of a category, roles.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace trevok::fake {

using json = nlohmann::json;

// Field access that tolerates missing keys and wrong types (zero values).
std::string text(const json& obj, const char* key);
long long integer(const json& obj, const char* key);
bool flag(const json& obj, const char* key);
std::string lower(std::string s);

class Store {
 public:
  Store(json seed, std::string fixedNow);

  json& root() { return root_; }
  const json& root() const { return root_; }

  // Fill in what the seed (or a test through withStore) left out: IDs, product IDs,
  // sequence numbers and identifiers, default kinds, categories and statuses.
  void normalize();

  std::string newId();      // 36 characters, deterministic per server, distinct short IDs
  std::string now() const;  // the fixed time, or the current UTC time in RFC 3339

  const json* userByToken(const std::string& token) const;
  json* product(const std::string& id);

  // The named list of a product, created empty when missing.
  static json& items(json& product, const char* key);
  static json* byId(json& list, const std::string& id);
  // An item by exact ID, or by identifier ignoring letter case.
  static json* byRef(json& list, const std::string& ref);

  // The category ID that new items of this entity type get: the lowest position wins.
  static std::string defaultCategory(json& product, const std::string& entityType);
  // The default status of an entity type ("requirement" or "defect"): the one marked
  // is_default, else the lowest position.
  static std::string defaultStatus(json& product, const std::string& entityType);
  static const json* category(json& product, const std::string& id);
  static const json* status(json& product, const std::string& id);
  static bool closedStatus(json& product, const std::string& statusId);

  // The next sequence number among the items of a list that share a category ID (all
  // items of the list when categoryId is null), and the identifier it makes.
  static long long nextSequence(const json& list, const std::string* categoryId);
  // The number a new item of the list takes: nextSequence, but never a number given before
  // (the product remembers the highest one given per list and category in
  // `sequence_marks`), so a deleted item's identifier is not reused.
  static long long takeSequence(json& product, const char* list, const std::string* categoryId);
  static std::string categoryPrefix(json& product, const std::string& categoryId);

  // The caller's role in a product: "owner", "developer" or "viewer". Admins and users
  // not listed among the members are owners; a token's role cap lowers the role.
  static std::string role(const json& product, const json& user);

 private:
  void normalizeProduct(json& product);
  void numberItems(json& product, const char* listKey, const std::string& fixedPrefix);

  json root_;
  std::string fixedNow_;
  std::uint64_t idCounter_ = 0;
};

}  // namespace trevok::fake
