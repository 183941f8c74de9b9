// Defects: bugs with a criticality, links to the items they concern, and assignees.
//
// Stored relations: `links` (DefectLink records) and `assignees` (user IDs).
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// A reference to the stored list itself; handlers add, change and erase defects through it without
// a separate save.
json& defects(Call& c) { return Store::items(*c.product, "defects"); }

// The reference points into the defects array and is good only until that array grows or shrinks.
// Handlers that erase a defect therefore copy its ID first.
json& defectOr404(Call& c, const std::string& ref) {
  json* item = Store::byRef(defects(c), ref);
  if (!item) notFound("defect " + ref + " not found");
  return *item;
}

// Statuses of all entity types are looked up the same way, so the entity type is compared too: a
// requirement's status is refused for a defect.
void checkStatus(Call& c, const std::string& id) {
  const json* s = Store::status(*c.product, id);
  if (!s || text(*s, "entity_type") != "defect") badRequest("unknown defect status " + id);
}

void checkPriority(long long p) {
  if (p < 0) badRequest("priority must be 0 or more");
}

// A product without a prefix of its own falls back to "DF", so its defect number 12 becomes
// "DF-12".
std::string defectPrefix(Call& c) {
  std::string prefix = text(*c.product, "defect_prefix");
  return prefix.empty() ? "DF" : prefix;
}

Reply list(Call& c) {
  std::string archived = c.query("archived");
  // An unknown value is refused instead of being treated as no filter, so a mistyped query does
  // not pass for a normal list.
  if (archived != "" && archived != "include" && archived != "only")
    badRequest("archived must be include or only, not " + archived);
  ListOut out;
  for (const auto& d : defects(c)) {
    bool isArchived = flag(d, "archived");
    // Without the parameter archived defects are hidden, "only" hides the others, and "include"
    // matches neither condition, so everything is listed.
    if ((archived.empty() && isArchived) || (archived == "only" && !isArchived)) continue;
    out.add(d, records::Defect);
  }
  return out.done();
}

Reply create(Call& c) {
  const json& b = c.body();
  std::string title = trim(optText(b, "title").value_or(""));
  if (title.empty()) badRequest("title is required");
  std::string criticality = optText(b, "criticality").value_or("");
  // An empty criticality counts as absent and becomes "medium" before the check, which would
  // refuse an empty string.
  if (criticality.empty()) criticality = "medium";
  if (criticality != "critical" && criticality != "high" && criticality != "medium" && criticality != "low")
    badRequest("criticality must be critical, high, medium or low, not " + criticality);
  std::string status = optText(b, "status_id").value_or("");
  // Only a status that was sent is checked; the default comes from the product's own data.
  if (status.empty())
    status = Store::defaultStatus(*c.product, "defect");
  else
    checkStatus(c, status);
  std::string environment = optText(b, "environment_id").value_or("");
  // A defect may have no environment, which is stored as "". A given one must be the ID of a
  // runtime environment of this product.
  if (!environment.empty() && !Store::byId(Store::items(*c.product, "runtime_environments"), environment))
    badRequest("unknown runtime environment " + environment);
  long long priority = optInt(b, "priority").value_or(0);
  checkPriority(priority);

  // No category is passed, unlike for constraints: defects of a product share one sequence
  // whatever their criticality or status.
  long long seq = Store::takeSequence(*c.product, "defects", nullptr);
  std::string now = c.store.now();
  // A new defect starts unarchived, with empty links and assignees arrays, so the link and
  // assignee routes find arrays to work on.
  json item = {{"id", c.store.newId()},
               {"product_id", text(*c.product, "id")},
               {"identifier", defectPrefix(c) + "-" + std::to_string(seq)},
               {"sequence_number", seq},
               {"title", title},
               {"description", optText(b, "description").value_or("")},
               {"criticality", criticality},
               {"status_id", status},
               {"milestone_id", ""},
               {"sprint_id", ""},
               {"environment_id", environment},
               {"estimation", ""},
               {"priority", priority},
               {"is_active", false},
               {"archived", false},
               {"archived_at", ""},
               {"created_at", now},
               {"updated_at", now},
               {"links", json::array()},
               {"assignees", json::array()}};
  defects(c).push_back(item);
  return created(item, records::Defect);
}

Reply patch(Call& c) {
  json& item = defectOr404(c, c.param("id"));
  const json& b = c.body();
  // Status, archived and priority are the fields read here. They are all checked before the first
  // write, so a refused patch changes nothing, not even updated_at.
  auto status = optText(b, "status_id");
  auto archived = optBool(b, "archived");
  auto priority = optInt(b, "priority");
  if (status) checkStatus(c, *status);
  if (priority) checkPriority(*priority);
  // Only a real change of the flag needs the owner role. A writer may send the value the defect
  // already has along with other fields.
  if (archived && *archived != flag(item, "archived")) {
    requireOwner(c);
    // The status sent in the same patch counts before the stored one, so a defect can be closed
    // and archived in one request. Without a new status the stored one must be closed. Taking a
    // defect out of the archive skips this test.
    if (*archived && !Store::closedStatus(*c.product, status.value_or(text(item, "status_id"))))
      conflict("only closed defects can be archived; " + text(item, "identifier") + " is not closed");
    // archived_at follows the flag: the current time when the defect is archived, and empty again
    // when it is taken out.
    item["archived"] = *archived;
    item["archived_at"] = *archived ? c.store.now() : "";
  }
  if (status) item["status_id"] = *status;
  if (priority) item["priority"] = *priority;
  item["updated_at"] = c.store.now();
  return ok(item, records::Defect);
}

// The ID of a link target; requirements may be named by identifier too.
std::string linkTarget(Call& c, const std::string& type, const std::string& id) {
  // The outer name of each type maps to the product list that holds it; null marks a type that
  // defects cannot be linked to.
  const char* list = type == "requirement"  ? "requirements"
                     : type == "test_case"  ? "test_cases"
                     : type == "component"  ? "components"
                     : type == "capability" ? "capabilities"
                                            : nullptr;
  if (!list) badRequest("target_type must be requirement, test_case, component or capability, not " + type);
  json& items = Store::items(*c.product, list);
  json* target = type == "requirement" ? Store::byRef(items, id) : Store::byId(items, id);
  if (!target) notFound(type + " " + id + " not found");
  // The stored ID is returned even when the caller gave an identifier, so links hold IDs only and
  // the duplicate test in addLink can compare them directly.
  return text(*target, "id");
}

Reply addLink(Call& c) {
  json& item = defectOr404(c, c.param("id"));
  const json& b = c.body();
  std::string type = optText(b, "target_type").value_or("");
  std::string target = linkTarget(c, type, optText(b, "target_id").value_or(""));
  // Type and target must both match for a duplicate; the same defect may link to any number of
  // different targets.
  for (const auto& l : item["links"])
    if (text(l, "target_type") == type && text(l, "target_id") == target)
      conflict("the defect is already linked to " + type + " " + target);
  json link = {{"id", c.store.newId()}, {"target_type", type}, {"target_id", target}};
  item["links"].push_back(link);
  item["updated_at"] = c.store.now();
  return created(link, records::DefectLink);
}

// The link is found by its own ID, the one addLink answers with, and not by the ID of its target.
Reply removeLink(Call& c) {
  json& item = defectOr404(c, c.param("id"));
  json& links = item["links"];
  for (auto it = links.begin(); it != links.end(); ++it)
    if (text(*it, "id") == c.param("link")) {
      // The iterator is invalid after erase, so the function finishes here without another loop
      // step.
      links.erase(it);
      item["updated_at"] = c.store.now();
      return noContent();
    }
  notFound("link " + c.param("link") + " not found");
}

}  // namespace

void addDefectRoutes(Router& r) {
  r.add("GET", "/products/{p}/defects", Access::Read, list);
  r.add("POST", "/products/{p}/defects", Access::Write, create);
  r.add("GET", "/products/{p}/defects/{id}", Access::Read,
        [](Call& c) { return ok(defectOr404(c, c.param("id")), records::Defect); });
  r.add("PATCH", "/products/{p}/defects/{id}", Access::Write, patch);
  r.add("DELETE", "/products/{p}/defects/{id}", Access::Owner, [](Call& c) {
    // Resolves the path value to the stored ID, with a 404 for an unknown defect, and keeps it as
    // a copy, since erasing would leave a reference into the list dangling.
    std::string id = text(defectOr404(c, c.param("id")), "id");
    json& list = defects(c);
    for (auto it = list.begin(); it != list.end(); ++it)
      if (text(*it, "id") == id) {
        list.erase(it);
        // Leaving the loop is required, because erase has invalidated the iterator that ++it would
        // use.
        break;
      }
    return noContent();
  });

  r.add("GET", "/products/{p}/defects/{id}/links", Access::Read,
        [](Call& c) { return okList(defectOr404(c, c.param("id"))["links"], records::DefectLink); });
  r.add("POST", "/products/{p}/defects/{id}/links", Access::Write, addLink);
  r.add("DELETE", "/products/{p}/defects/{id}/links/{link}", Access::Write, removeLink);

  r.add("GET", "/products/{p}/defects/{id}/assignees", Access::Read, [](Call& c) {
    ListOut out;
    // An assignee that is not a string still gives an entry, with an empty user_id, so the answer
    // is as long as the stored list.
    for (const auto& u : defectOr404(c, c.param("id"))["assignees"])
      out.add(ojson{{"user_id", u.is_string() ? u.get<std::string>() : ""}});
    return out.done();
  });
}

}  // namespace trevok::fake
