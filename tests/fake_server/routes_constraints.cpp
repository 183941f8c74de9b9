// Constraints: the product's standing rules, with capability links and evidence.
//
// Stored relation: `capability_ids`. Test cases name the constraints they give evidence
// for in their `constraint_ids`.
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// The message in checkCompliance spells these values out again, so a new state has to be added in
// both places.
const char* const kStates[] = {"not_assessed", "met", "violated"};

// A reference into the store, not a copy: what a handler writes through it is what later requests
// read.
json& constraints(Call& c) { return Store::items(*c.product, "constraints"); }

// The result points into the product's list, so it must not be used after an element is added to
// or erased from that list. notFound does not return, so the dereference never sees null.
json& constraintOr404(Call& c, const std::string& ref) {
  json* item = Store::byRef(constraints(c), ref);
  if (!item) notFound("constraint " + ref + " not found");
  return *item;
}

// An empty string matches no state and is a 400 as well. That is why create replaces an empty
// value with its default before calling this, while a patch that sends "" is refused.
void checkCompliance(const std::string& state) {
  for (const char* s : kStates)
    if (state == s) return;
  badRequest("compliance_state must be not_assessed, met or violated, not " + state);
}

// A category of another entity type is refused like an unknown one. The answer is a 400, not a
// 404, because the ID comes from the request body and not from the path.
void checkCategory(Call& c, const std::string& id) {
  const json* cat = Store::category(*c.product, id);
  if (!cat || text(*cat, "entity_type") != "constraint") badRequest("unknown constraint category " + id);
}

// Accepts any JSON value: a missing relation that reads as null counts as an empty list, and
// elements that are not strings are passed over, since get<std::string>() would throw on them.
bool contains(const json& list, const std::string& value) {
  if (!list.is_array()) return false;
  for (const auto& e : list)
    if (e.is_string() && e.get<std::string>() == value) return true;
  return false;
}

// The most recent result of a test case by `executed_at`, as a LatestResult, or null.
ojson latestResult(Call& c, const std::string& testCaseId) {
  const json* latest = nullptr;
  // Times are compared as text, so the order is right as long as the stored times share one format
  // that sorts by time. The strict comparison keeps the first of two results with the same time.
  for (const auto& r : Store::items(*c.product, "results"))
    if (text(r, "test_case_id") == testCaseId && (!latest || text(r, "executed_at") > text(*latest, "executed_at")))
      latest = &r;
  if (!latest) return nullptr;
  return ojson{{"campaign_id", text(*latest, "campaign_id")},
               {"environment_name", text(*latest, "environment_name")},
               {"status", text(*latest, "status")},
               {"executed_at", text(*latest, "executed_at")}};
}

// Evidence: test cases linked to the constraint directly (empty `via`), then those that
// reach it through one of its capabilities (`via` names those capabilities).
Reply evidence(Call& c) {
  // Not const on purpose: item["capability_ids"] below may name a key the item lacks, which yields
  // null on a mutable object but is undefined on a const one.
  json& item = constraintOr404(c, c.param("id"));
  std::string id = text(item, "id");
  ojson direct = ojson::array(), indirect = ojson::array();
  for (const auto& tc : Store::items(*c.product, "test_cases")) {
    ojson entry = project(tc, records::TestCase);
    entry["latest_result"] = latestResult(c, text(tc, "id"));
    // tc is const, so the list is read with value() and a default, which also works for a test
    // case without the key.
    if (contains(tc.value("constraint_ids", json::array()), id)) {
      entry["via"] = ojson::array();
      direct.push_back(std::move(entry));
      // A direct link wins: a test case that also shares a capability with the constraint is
      // listed once, with an empty via.
      continue;
    }
    // A test case has one capability_id, so via ends up with one entry at most. The name is left
    // empty when the capability is no longer in the product.
    ojson via = ojson::array();
    std::string cap = text(tc, "capability_id");
    if (!cap.empty() && contains(item["capability_ids"], cap)) {
      const json* capability = Store::byId(Store::items(*c.product, "capabilities"), cap);
      via.push_back(ojson{{"id", cap}, {"name", capability ? text(*capability, "name") : ""}});
    }
    if (via.empty()) continue;
    entry["via"] = std::move(via);
    indirect.push_back(std::move(entry));
  }
  // Each group keeps store order. If T1 reaches the constraint through a capability, T2 is linked
  // directly and T3 is both, the answer is T2, T3, T1.
  for (auto& e : indirect) direct.push_back(std::move(e));
  return ok(direct);
}

// Numbers are drawn per category, and the identifier joins the category's prefix and the number:
// prefix "SEC" and number 4 give "SEC-4". category_id is not set here; the callers do that.
void renumber(Call& c, json& item, const std::string& category) {
  long long seq = Store::takeSequence(*c.product, "constraints", &category);
  item["sequence_number"] = seq;
  item["identifier"] = Store::categoryPrefix(*c.product, category) + "-" + std::to_string(seq);
}

Reply create(Call& c) {
  const json& b = c.body();
  std::string title = trim(optText(b, "title").value_or(""));
  if (title.empty()) badRequest("title is required");
  std::string category = optText(b, "category_id").value_or("");
  // An empty category_id counts as absent and takes the product's default. Only a category that
  // was sent needs the check.
  if (category.empty()) {
    category = Store::defaultCategory(*c.product, "constraint");
    if (category.empty()) badRequest("the product has no constraint category");
  } else {
    checkCategory(c, category);
  }
  std::string state = optText(b, "compliance_state").value_or("");
  if (state.empty()) state = "not_assessed";
  checkCompliance(state);
  std::string now = c.store.now();
  json item = {{"id", c.store.newId()},
               {"product_id", text(*c.product, "id")},
               {"category_id", category},
               {"title", title},
               {"description", optText(b, "description").value_or("")},
               {"compliance_state", state},
               {"milestone_id", ""},
               {"priority", 0},
               {"created_at", now},
               {"updated_at", now},
               {"capability_ids", json::array()}};
  // The number is drawn last, once every field has been read and checked, so a request refused
  // with a 400 uses up none.
  renumber(c, item, category);
  constraints(c).push_back(item);
  return created(item, records::Constraint);
}

Reply patch(Call& c) {
  json& item = constraintOr404(c, c.param("id"));
  const json& b = c.body();
  // All fields are read and checked before the first write, so a 400 leaves the stored constraint
  // as it was. An absent or null field stays nullopt and keeps its stored value.
  auto category = optText(b, "category_id");
  auto title = optText(b, "title");
  auto description = optText(b, "description");
  auto state = optText(b, "compliance_state");
  if (category) checkCategory(c, *category);
  if (title && trim(*title).empty()) badRequest("title cannot be empty");
  if (state) checkCompliance(*state);
  // Sending the category the constraint already has keeps its number and identifier.
  if (category && *category != text(item, "category_id")) {
    // The item is already in the product's list while the new number is drawn, so its old number
    // is cleared and its category switched first; otherwise it would still stand there with values
    // from the category it leaves.
    item["sequence_number"] = 0;
    item["category_id"] = *category;
    renumber(c, item, *category);  // the identifier follows the category
  }
  if (title) item["title"] = trim(*title);
  if (description) item["description"] = *description;
  if (state) item["compliance_state"] = *state;
  item["updated_at"] = c.store.now();
  return ok(item, records::Constraint);
}

}  // namespace

void addConstraintRoutes(Router& r) {
  r.add("GET", "/products/{p}/constraints", Access::Read,
        [](Call& c) { return okList(constraints(c), records::Constraint); });
  r.add("POST", "/products/{p}/constraints", Access::Write, create);
  r.add("GET", "/products/{p}/constraints/{id}", Access::Read,
        [](Call& c) { return ok(constraintOr404(c, c.param("id")), records::Constraint); });
  r.add("PATCH", "/products/{p}/constraints/{id}", Access::Write, patch);
  r.add("GET", "/products/{p}/constraints/{id}/test-cases", Access::Read, evidence);

  r.add("GET", "/products/{p}/constraints/{id}/capabilities", Access::Read, [](Call& c) {
    ListOut out;
    for (const auto& id : constraintOr404(c, c.param("id"))["capability_ids"])
      if (id.is_string()) out.add(ojson{{"capability_id", id.get<std::string>()}});
    return out.done();
  });

  // The checks run from the outside in: an unknown constraint or capability is a 404, and a link
  // that exists already is a 409.
  r.add("POST", "/products/{p}/constraints/{id}/capabilities", Access::Write, [](Call& c) {
    json& item = constraintOr404(c, c.param("id"));
    std::string cap = optText(c.body(), "capability_id").value_or("");
    if (!Store::byId(Store::items(*c.product, "capabilities"), cap)) notFound("capability " + cap + " not found");
    if (contains(item["capability_ids"], cap)) conflict("the constraint is already linked to capability " + cap);
    // If the constraint had no capability_ids, the lookup above has made the key with null, and
    // push_back turns null into an array.
    item["capability_ids"].push_back(cap);
    return noContent();
  });

  r.add("DELETE", "/products/{p}/constraints/{id}/capabilities/{capability}", Access::Write, [](Call& c) {
    json& item = constraintOr404(c, c.param("id"));
    json& caps = item["capability_ids"];
    for (auto it = caps.begin(); it != caps.end(); ++it)
      if (it->is_string() && it->get<std::string>() == c.param("capability")) {
        // erase invalidates the iterator, so the handler returns at once instead of going on with
        // the loop. The link check in POST keeps a capability from being linked twice, so one
        // removal is enough.
        caps.erase(it);
        return noContent();
      }
    // Also reached when the constraint has no links at all, as a null value iterates like an empty
    // list.
    notFound("the constraint is not linked to capability " + c.param("capability"));
  });
}

}  // namespace trevok::fake
