// Requirements and tasks: one entity told apart by `kind`, with filters, the items traced
// to one requirement, and creation, change and deletion with the children modes.
//
// Stored relations besides the record keys: `assignees` (user IDs) and `capability_ids`.
// Test cases name the requirements they cover in their `requirement_links`; defects
// name them in their `links`.
#include <set>

#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// Serves the requirements and tasks of one product, which lie together in a single JSON list
// inside the product. A request comes in through the table in addRequirementRoutes; its handler
// finds the item, checks the input and writes last, so a refused request leaves the list as it
// was. The tree exists only as `parent_id` values, empty at the top level, and subtree rebuilds it
// for archiving, moving and deletion. Handlers hold references into the list, which must not be
// used once it grows or is replaced.
json& requirements(Call& c) { return Store::items(*c.product, "requirements"); }

// Gives a reference into the stored list, so writing to the result changes the stored item. The
// dereference relies on notFound not returning.
json& requirementOr404(Call& c, const std::string& ref) {
  json* r = Store::byRef(requirements(c), ref);
  if (!r) notFound("requirement or task " + ref + " not found");
  return *r;
}

// IDs of the item and everything below it, the item first.
std::vector<std::string> subtree(json& list, const std::string& id) {
  std::vector<std::string> out{id};
  // A breadth-first walk in which `out` is both result and queue. With B and C below A, and D
  // below B, the result for A is A, B, C, D. The index stays valid when push_back reallocates,
  // which an iterator would not. The walk ends as long as the tree has no cycle, which is why
  // patch refuses to move an item below itself.
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& r : list)
      if (text(r, "parent_id") == out[i]) out.push_back(text(r, "id"));
  return out;
}

// Tasks share the statuses of requirements, so the entity type is `requirement` for both kinds.
void checkStatus(Call& c, const std::string& id) {
  const json* s = Store::status(*c.product, id);
  if (!s || text(*s, "entity_type") != "requirement") badRequest("unknown requirement status " + id);
}

void checkPriority(long long p) {
  if (p < 0) badRequest("priority must be 0 or more");
}

// Filters combine with AND, compare exactly and are skipped when empty. An empty `archived` hides
// archived items, `include` shows both sorts and `only` drops the live ones.
Reply list(Call& c) {
  std::string archived = c.query("archived");
  if (archived != "" && archived != "include" && archived != "only")
    badRequest("archived must be include or only, not " + archived);
  std::string kind = c.query("kind"), category = c.query("category_id"), status = c.query("status_id"),
              sprint = c.query("sprint_id");
  ListOut out;
  for (const auto& r : requirements(c)) {
    if (!kind.empty() && text(r, "kind") != kind) continue;
    if (!category.empty() && text(r, "category_id") != category) continue;
    if (!status.empty() && text(r, "status_id") != status) continue;
    if (!sprint.empty() && text(r, "sprint_id") != sprint) continue;
    bool isArchived = flag(r, "archived");
    if ((archived.empty() && isArchived) || (archived == "only" && !isArchived)) continue;
    out.add(r, records::Requirement);
  }
  return out.done();
}

// The checks come before takeSequence, so a refused request uses up no number. An empty kind,
// category or status falls back to a default; an empty title is refused.
Reply create(Call& c) {
  const json& b = c.body();
  std::string title = trim(optText(b, "title").value_or(""));
  if (title.empty()) badRequest("title is required");
  std::string kind = optText(b, "kind").value_or("");
  if (kind.empty()) kind = "requirement";
  if (kind != "requirement" && kind != "task") badRequest("kind must be requirement or task, not " + kind);

  std::string category = optText(b, "category_id").value_or("");
  if (category.empty()) {
    category = Store::defaultCategory(*c.product, kind);
    if (category.empty()) badRequest("the product has no " + kind + " category");
  } else {
    // A category belongs to one kind, so a task category is refused for a requirement and the
    // other way round.
    const json* cat = Store::category(*c.product, category);
    if (!cat || text(*cat, "entity_type") != kind) badRequest("unknown " + kind + " category " + category);
  }
  std::string status = optText(b, "status_id").value_or("");
  if (status.empty())
    status = Store::defaultStatus(*c.product, "requirement");
  else
    checkStatus(c, status);
  std::string parent = optText(b, "parent_id").value_or("");
  if (!parent.empty() && !Store::byId(requirements(c), parent)) badRequest("unknown parent " + parent);
  long long priority = optInt(b, "priority").value_or(0);
  checkPriority(priority);
  auto capabilities = optTexts(b, "capability_ids").value_or(std::vector<std::string>{});
  if (!capabilities.empty() && kind == "task")
    badRequest("only requirements belong to capabilities; a task reaches them through its parent");
  for (const auto& id : capabilities)
    if (!Store::byId(Store::items(*c.product, "capabilities"), id)) badRequest("unknown capability " + id);

  long long seq = Store::takeSequence(*c.product, "requirements", &category);
  std::string now = c.store.now();
  // The identifier joins the category prefix and the sequence number: prefix `TSK` and number 12
  // give `TSK-12`.
  json item = {{"id", c.store.newId()},
               {"identifier", Store::categoryPrefix(*c.product, category) + "-" + std::to_string(seq)},
               {"sequence_number", seq},
               {"product_id", text(*c.product, "id")},
               {"kind", kind},
               {"parent_id", parent},
               {"category_id", category},
               {"title", title},
               {"description", optText(b, "description").value_or("")},
               {"definition_of_done", optText(b, "definition_of_done").value_or("")},
               {"status_id", status},
               {"milestone_id", ""},
               {"sprint_id", ""},
               {"estimation", ""},
               {"priority", priority},
               {"is_coarse", false},
               {"is_active", false},
               {"archived", false},
               {"archived_at", ""},
               {"created_at", now},
               {"updated_at", now},
               {"assignees", json::array()},
               {"capability_ids", capabilities}};
  requirements(c).push_back(item);
  return created(item, records::Requirement);
}

// Archiving takes the item with everything below it, and only when all of them are closed;
// unarchiving brings them all back.
void setArchived(Call& c, json& item, bool archived, const std::string& newStatus) {
  json& list = requirements(c);
  auto ids = subtree(list, text(item, "id"));
  // The whole subtree is checked before the first write, so one open item leaves all of it
  // unchanged. Unarchiving has no such condition.
  if (archived)
    for (const auto& id : ids) {
      // The ID came from this same list, hence no null check. Comparing addresses picks out the
      // patched item, which works because `item` refers into the list. Its status comes from the
      // request, as patch has not stored it yet: one request can close and archive an item, while
      // one that reopens it cannot archive it.
      json& r = *Store::byId(list, id);
      std::string status = &r == &item ? newStatus : text(r, "status_id");
      if (!Store::closedStatus(*c.product, status))
        conflict("only closed items can be archived; " + text(r, "identifier") + " is not closed");
    }
  std::string now = c.store.now();
  for (const auto& id : ids) {
    json& r = *Store::byId(list, id);
    r["archived"] = archived;
    r["archived_at"] = archived ? now : "";
  }
}

// Absent fields keep their values, while an empty `parent_id` moves the item to the top level.
// setArchived can still refuse, so it runs before the field writes; after them, a conflict would
// leave the item half changed.
Reply patch(Call& c) {
  json& item = requirementOr404(c, c.param("id"));
  const json& b = c.body();
  auto status = optText(b, "status_id");
  auto active = optBool(b, "is_active");
  auto parent = optText(b, "parent_id");
  auto archived = optBool(b, "archived");
  auto priority = optInt(b, "priority");
  if (status) checkStatus(c, *status);
  if (priority) checkPriority(*priority);
  if (parent && !parent->empty()) {
    json* p = Store::byRef(requirements(c), *parent);
    if (!p) badRequest("unknown parent " + *parent);
    // The subtree starts with the item itself, so it cannot become its own parent either. With A
    // above B above C, A cannot go below C, but C can go directly below A. What is stored is the
    // ID of the item found, because subtree matches parents by ID.
    auto below = subtree(requirements(c), text(item, "id"));
    if (std::find(below.begin(), below.end(), text(*p, "id")) != below.end())
      badRequest("an item cannot move below itself");
    *parent = text(*p, "id");
  }
  std::string newStatus = status.value_or(text(item, "status_id"));
  // Sending the current value needs no owner and does nothing. A real change does need one,
  // although the route asks just for write access.
  if (archived && *archived != flag(item, "archived")) {
    requireOwner(c);
    setArchived(c, item, *archived, newStatus);
  }
  if (status) item["status_id"] = *status;
  if (active) item["is_active"] = *active;
  if (parent) item["parent_id"] = *parent;
  if (priority) item["priority"] = *priority;
  item["updated_at"] = c.store.now();
  return ok(item, records::Requirement);
}

// With `keep`, the default, direct children move up to the parent of the deleted item; with
// `delete` the whole subtree goes. Given A above B above C, deleting B leaves C under A in the
// first case and removes C in the second.
Reply remove(Call& c) {
  json& item = requirementOr404(c, c.param("id"));
  std::string mode = c.query("children");
  if (mode.empty()) mode = "keep";
  if (mode != "keep" && mode != "delete") badRequest("children must be keep or delete, not " + mode);
  json& list = requirements(c);
  // Copies, because rebuilding the list below moves or destroys the element that `item` refers to.
  std::string id = text(item, "id"), parent = text(item, "parent_id");
  std::set<std::string> gone{id};
  if (mode == "delete") {
    auto below = subtree(list, id);
    gone.insert(below.begin(), below.end());
  } else {
    for (auto& r : list)
      if (text(r, "parent_id") == id) r["parent_id"] = parent;
  }
  json kept = json::array();
  for (auto& r : list)
    if (!gone.count(text(r, "id"))) kept.push_back(std::move(r));
  list = std::move(kept);
  return noContent();
}

}  // namespace

void addRequirementRoutes(Router& r) {
  r.add("GET", "/products/{p}/requirements", Access::Read, list);
  r.add("POST", "/products/{p}/requirements", Access::Write, create);
  r.add("GET", "/products/{p}/requirements/{id}", Access::Read,
        [](Call& c) { return ok(requirementOr404(c, c.param("id")), records::Requirement); });
  r.add("PATCH", "/products/{p}/requirements/{id}", Access::Write, patch);
  r.add("DELETE", "/products/{p}/requirements/{id}", Access::Owner, remove);

  // Gives direct children only, archived ones included.
  r.add("GET", "/products/{p}/requirements/{id}/children", Access::Read, [](Call& c) {
    std::string id = text(requirementOr404(c, c.param("id")), "id");
    ListOut out;
    for (const auto& item : requirements(c))
      if (text(item, "parent_id") == id) out.add(item, records::Requirement);
    return out.done();
  });

  // An entry that is not a string still gives a row, with an empty user ID.
  r.add("GET", "/products/{p}/requirements/{id}/assignees", Access::Read, [](Call& c) {
    ListOut out;
    for (const auto& u : requirementOr404(c, c.param("id"))["assignees"])
      out.add(ojson{{"user_id", u.is_string() ? u.get<std::string>() : ""}});
    return out.done();
  });

  r.add("GET", "/products/{p}/requirements/{id}/capabilities", Access::Read, [](Call& c) {
    ListOut out;
    for (const auto& id : requirementOr404(c, c.param("id"))["capability_ids"])
      if (id.is_string()) out.add(ojson{{"capability_id", id.get<std::string>()}});
    return out.done();
  });

  r.add("GET", "/products/{p}/requirements/{id}/test-cases", Access::Read, [](Call& c) {
    std::string id = text(requirementOr404(c, c.param("id")), "id");
    ListOut out;
    for (const auto& tc : Store::items(*c.product, "test_cases"))
      for (const auto& link : tc.value("requirement_links", json::array()))
        if (text(link, "requirement_id") == id) {
          // The break lists a test case once, even when several of its links name this
          // requirement.
          out.add(tc, records::TestCase);
          break;
        }
    return out.done();
  });

  // Defect links also point to other types of target, so the type has to match as well as the ID.
  r.add("GET", "/products/{p}/requirements/{id}/defects", Access::Read, [](Call& c) {
    std::string id = text(requirementOr404(c, c.param("id")), "id");
    ListOut out;
    for (const auto& d : Store::items(*c.product, "defects"))
      for (const auto& link : d.value("links", json::array()))
        if (text(link, "target_type") == "requirement" && text(link, "target_id") == id) {
          out.add(d, records::Defect);
          break;
        }
    return out.done();
  });
}

}  // namespace trevok::fake
