// Builds a seed for the fake server (its format is in fake_server/README.md): users, then
// products and their lists. The list calls add to the last product; the relation calls
// (assignees, links, ...) to the last item added. Fields beyond a call's arguments go in
// `more`, a JSON object merged into the record.
//
//   nlohmann::json seed = Seed()
//       .user("tok", "u-ann", "ann")
//       .product("p1", "Ledger")
//       .member("u-ann", "ann", "owner")
//       .category("cat-fr", "requirement", "Functional", "FR", 1)
//       .status("st-open", "requirement", "Open", 1, Seed::Default)
//       .requirement("r-1", "FR-1", "Import statements", {{"status_id", "st-open"}})
//       .assignees({"u-ann"});
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace trevok::testing {

class Seed {
 public:
  using json = nlohmann::json;
  using Texts = std::vector<std::string>;
  enum StatusMark { Plain, Default, Closed };  // is_default, is_closed

  Seed& version(const std::string& version, int apiLevel) {
    seed_["version"] = {{"version", version}, {"api_level", apiLevel}};
    return *this;
  }
  // A user and its bearer token; `more` holds further keys of the User record (email,
  // is_admin, the token restriction, ...).
  Seed& user(const std::string& token, const std::string& id, const std::string& username, json more = json::object()) {
    json u = {{"id", id}, {"username", username}};
    u.update(more);
    seed_["users"].push_back({{"token", token}, {"user", std::move(u)}});
    return *this;
  }
  // Without users or products the seed still names the (empty) list.
  Seed& noUsers() { return list("users"); }
  Seed& noProducts() { return list("products"); }

  Seed& product(const std::string& id, const std::string& name, json more = json::object()) {
    seed_["products"].push_back(record({{"id", id}, {"name", name}}, std::move(more)));
    last_.clear();
    return *this;
  }

  Seed& member(const std::string& userId, const std::string& username, const std::string& role) {
    return add("members", {{"user_id", userId}, {"username", username}, {"role", role}});
  }
  Seed& category(const std::string& id, const std::string& entityType, const std::string& name,
                 const std::string& prefix, int position) {
    return add("categories",
               {{"id", id}, {"entity_type", entityType}, {"name", name}, {"prefix", prefix}, {"position", position}});
  }
  Seed& status(const std::string& id, const std::string& entityType, const std::string& name, int position,
               StatusMark mark = Plain) {
    json s = {{"id", id}, {"entity_type", entityType}, {"name", name}, {"position", position}};
    if (mark == Default) s["is_default"] = true;
    if (mark == Closed) s["is_closed"] = true;
    return add("statuses", std::move(s));
  }
  Seed& sprint(const std::string& id, const std::string& name, const std::string& status, json more = json::object()) {
    return add("sprints", record({{"id", id}, {"name", name}, {"status", status}}, std::move(more)));
  }
  Seed& milestone(const std::string& id, const std::string& name) { return named("milestones", id, name); }
  Seed& pyramidLevel(const std::string& id, const std::string& name) { return named("pyramid_levels", id, name); }
  Seed& environment(const std::string& id, const std::string& name) { return named("runtime_environments", id, name); }
  Seed& component(const std::string& id, const std::string& name, json more = json::object()) {
    return add("components", record({{"id", id}, {"name", name}}, std::move(more)));
  }
  // A capability; an empty componentId leaves the key out.
  Seed& capability(const std::string& id, const std::string& name, const std::string& componentId = "",
                   json more = json::object()) {
    json c = {{"id", id}, {"name", name}};
    if (!componentId.empty()) c["component_id"] = componentId;
    return add("capabilities", record(std::move(c), std::move(more)));
  }
  Seed& campaign(const std::string& id, const std::string& name, const std::string& status,
                 json more = json::object()) {
    return add("campaigns", record({{"id", id}, {"name", name}, {"status", status}}, std::move(more)));
  }

  Seed& requirement(const std::string& id, const std::string& identifier, const std::string& title,
                    json more = json::object()) {
    return add("requirements", record({{"id", id}, {"identifier", identifier}, {"title", title}}, std::move(more)));
  }
  // A requirement of kind "task".
  Seed& task(const std::string& id, const std::string& identifier, const std::string& title,
             json more = json::object()) {
    return add("requirements",
               record({{"id", id}, {"identifier", identifier}, {"kind", "task"}, {"title", title}}, std::move(more)));
  }
  Seed& constraint(const std::string& id, const std::string& identifier, const std::string& title,
                   json more = json::object()) {
    return add("constraints", record({{"id", id}, {"identifier", identifier}, {"title", title}}, std::move(more)));
  }
  Seed& defect(const std::string& id, const std::string& identifier, const std::string& title,
               json more = json::object()) {
    return add("defects", record({{"id", id}, {"identifier", identifier}, {"title", title}}, std::move(more)));
  }
  Seed& testCase(const std::string& id, const std::string& title, const std::string& executionMode,
                 json more = json::object()) {
    return add("test_cases",
               record({{"id", id}, {"title", title}, {"execution_mode", executionMode}}, std::move(more)));
  }
  Seed& result(const std::string& testCaseId, const std::string& campaignId, const std::string& status,
               const std::string& executedAt, json more = json::object()) {
    return add("results", record({{"test_case_id", testCaseId},
                                  {"campaign_id", campaignId},
                                  {"status", status},
                                  {"executed_at", executedAt}},
                                 std::move(more)));
  }
  Seed& comment(const std::string& ownerType, const std::string& ownerId, const std::string& userId,
                const std::string& body, const std::string& createdAt) {
    return add("comments", {{"owner_type", ownerType},
                            {"owner_id", ownerId},
                            {"user_id", userId},
                            {"body", body},
                            {"created_at", createdAt}});
  }

  // Relations of the last item.
  Seed& assignees(const Texts& userIds) { return set("assignees", userIds); }
  Seed& capabilityIds(const Texts& ids) { return set("capability_ids", ids); }
  Seed& constraintIds(const Texts& ids) { return set("constraint_ids", ids); }
  // A document reference stored on a requirement, constraint or test case.
  Seed& document(const std::string& id, const std::string& identifier, const std::string& title) {
    return push("documents", {{"id", id}, {"identifier", identifier}, {"title", title}});
  }
  // A defect's link; an empty id leaves the key out (the server makes one).
  Seed& link(const std::string& targetType, const std::string& targetId, const std::string& id = "") {
    json l = {{"target_type", targetType}, {"target_id", targetId}};
    if (!id.empty()) l["id"] = id;
    return push("links", std::move(l));
  }
  // A test case's link to the requirement it verifies.
  Seed& verifies(const std::string& requirementId, const std::string& linkType = "verifies") {
    return push("requirement_links", {{"requirement_id", requirementId}, {"link_type", linkType}});
  }
  // A test case's runtime environments (IDs or names).
  Seed& environments(const Texts& refs) { return set("environments", refs); }

  json build() const { return seed_; }
  operator json() const { return seed_; }  // NOLINT(google-explicit-constructor): reads as a seed

 private:
  static json record(json base, json more) {
    base.update(more);
    return base;
  }
  Seed& list(const char* key) {
    if (!seed_.contains(key)) seed_[key] = json::array();
    return *this;
  }
  json& lastProduct() {
    if (!seed_.contains("products") || seed_["products"].empty()) throw std::logic_error("seed: no product yet");
    return seed_["products"].back();
  }
  Seed& add(const char* list, json item) {
    lastProduct()[list].push_back(std::move(item));
    last_ = list;
    return *this;
  }
  Seed& named(const char* list, const std::string& id, const std::string& name) {
    return add(list, {{"id", id}, {"name", name}});
  }
  json& lastItem() {
    if (last_.empty()) throw std::logic_error("seed: no item yet");
    return lastProduct()[last_].back();
  }
  Seed& set(const char* key, const Texts& values) {
    lastItem()[key] = values;
    return *this;
  }
  Seed& push(const char* key, json value) {
    lastItem()[key].push_back(std::move(value));
    return *this;
  }

  json seed_ = json::object();
  std::string last_;  // the list the last item went to
};

}  // namespace trevok::testing
