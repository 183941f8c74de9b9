// Components and capabilities: writes, and what is traced to a capability.
//
// No stored relation of their own: requirements and constraints name their capabilities
// in `capability_ids`, test cases in `capability_id`, defects through `capability` links.
#include "fake_server/records.h"
#include "fake_server/router.h"
#include "fake_server/store.h"

namespace trevok::fake {
namespace {

// Creates, changes and deletes the components and capabilities of a product, links capabilities to
// requirements and lists what is traced to a capability. Handlers work directly on the product's
// JSON lists: they find the target, run checks that end the request on failure, and then write. A
// link is an ID held by the other item, so the listing routes scan those items, and linking
// changes the requirement, not the capability. An empty `component_id` places a capability at
// product level.
json& components(Call& c) { return Store::items(*c.product, "components"); }
json& capabilities(Call& c) { return Store::items(*c.product, "capabilities"); }

json& byIdOr404(json& list, const std::string& id, const std::string& kind) {
  json* item = Store::byId(list, id);
  if (!item) notFound(kind + " " + id + " not found");
  return *item;
}

// Names are unique in the product, ignoring case.
void checkName(json& list, const std::string& name, const std::string& self, const std::string& kind) {
  // Creation passes an empty `self`, so the name is compared with the whole list. A change passes
  // the item's own ID, so the item may keep its name or alter its case. With `Login` stored, `
  // login ` is a conflict for another item. Components and capabilities are separate lists, so one
  // of each may share a name.
  if (trim(name).empty()) badRequest("name is required");
  for (const auto& item : list)
    if (text(item, "id") != self && lower(text(item, "name")) == lower(trim(name)))
      conflict("a " + kind + " named " + trim(name) + " exists");
}

// An empty ID passes, since a capability needs no component.
void checkComponent(Call& c, const std::string& id) {
  if (!id.empty() && !Store::byId(components(c), id)) notFound("component " + id + " not found");
}

// A null or other non-array value holds nothing, so a field that was never set can be passed as it
// is.
bool holds(const json& list, const std::string& value) {
  if (!list.is_array()) return false;
  for (const auto& e : list)
    if (e.is_string() && e.get<std::string>() == value) return true;
  return false;
}

// Returns right after the erase, which invalidates the iterator. A value that is not there changes
// nothing.
void drop(json& list, const std::string& value) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->is_string() && it->get<std::string>() == value) {
      list.erase(it);
      return;
    }
}

// A missing name becomes empty and fails in checkName. That check leaves its argument untrimmed,
// so the name is trimmed again for storing.
Reply createComponent(Call& c) {
  const json& b = c.body();
  std::string name = optText(b, "name").value_or("");
  checkName(components(c), name, "", "component");
  json item = {{"id", c.store.newId()},
               {"name", trim(name)},
               {"description", optText(b, "description").value_or("")},
               {"milestone_id", ""}};
  components(c).push_back(item);
  return created(item, records::Component);
}

// A description sent empty clears the old one, while an empty name is refused.
Reply patchComponent(Call& c) {
  json& item = byIdOr404(components(c), c.param("id"), "component");
  const json& b = c.body();
  auto name = optText(b, "name");
  auto description = optText(b, "description");
  if (name) checkName(components(c), *name, text(item, "id"), "component");
  if (name) item["name"] = trim(*name);
  if (description) item["description"] = *description;
  return ok(item, records::Component);
}

// The component's capabilities stay, at product level.
Reply deleteComponent(Call& c) {
  json& list = components(c);
  // A copy of the ID, because it is still needed for the capabilities once the component is
  // erased.
  std::string id = text(byIdOr404(list, c.param("id"), "component"), "id");
  for (auto it = list.begin(); it != list.end(); ++it)
    if (text(*it, "id") == id) {
      list.erase(it);
      break;
    }
  // Without this, capabilities would go on naming a component that no longer exists.
  for (auto& cap : capabilities(c))
    if (text(cap, "component_id") == id) cap["component_id"] = "";
  return noContent();
}

Reply createCapability(Call& c) {
  const json& b = c.body();
  std::string name = optText(b, "name").value_or("");
  checkName(capabilities(c), name, "", "capability");
  std::string component = optText(b, "component_id").value_or("");
  checkComponent(c, component);
  json item = {{"id", c.store.newId()},
               {"component_id", component},
               {"name", trim(name)},
               {"description", optText(b, "description").value_or("")},
               {"milestone_id", ""}};
  capabilities(c).push_back(item);
  return created(item, records::Capability);
}

// Both checks come before the first write, so an unknown component does not leave the capability
// renamed. An empty `component_id` takes it out of its component.
Reply patchCapability(Call& c) {
  json& item = byIdOr404(capabilities(c), c.param("id"), "capability");
  const json& b = c.body();
  auto name = optText(b, "name");
  auto description = optText(b, "description");
  auto component = optText(b, "component_id");
  if (name) checkName(capabilities(c), *name, text(item, "id"), "capability");
  if (component) checkComponent(c, *component);
  if (name) item["name"] = trim(*name);
  if (description) item["description"] = *description;
  if (component) item["component_id"] = *component;
  return ok(item, records::Capability);
}

Reply deleteCapability(Call& c) {
  json& list = capabilities(c);
  std::string id = text(byIdOr404(list, c.param("id"), "capability"), "id");
  for (auto it = list.begin(); it != list.end(); ++it)
    if (text(*it, "id") == id) {
      list.erase(it);
      break;
    }
  return noContent();
}

// The capability's ID; 404 when there is none.
std::string capabilityId(Call& c) { return text(byIdOr404(capabilities(c), c.param("id"), "capability"), "id"); }

// An unknown capability gives a 404, not an empty list.
Reply requirementLinks(Call& c) {
  std::string id = capabilityId(c);
  ListOut out;
  for (const auto& r : Store::items(*c.product, "requirements"))
    if (holds(r.value("capability_ids", json::array()), id)) out.add(ojson{{"requirement_id", text(r, "id")}});
  return out.done();
}

// Refuses tasks, the same rule that creating a task with capabilities follows, and refuses a link
// that is already there.
Reply linkRequirement(Call& c) {
  std::string id = capabilityId(c);
  std::string ref = optText(c.body(), "requirement_id").value_or("");
  json* r = Store::byRef(Store::items(*c.product, "requirements"), ref);
  if (!r) notFound("requirement " + ref + " not found");
  if (text(*r, "kind") == "task") badRequest("tasks do not link to capabilities");
  // Indexing a missing key adds it as null. holds finds nothing in it, and it is made an array
  // before the push.
  json& caps = (*r)["capability_ids"];
  if (holds(caps, id)) conflict("the requirement is already linked to capability " + id);
  if (!caps.is_array()) caps = json::array();
  caps.push_back(id);
  return noContent();
}

Reply unlinkRequirement(Call& c) {
  std::string id = capabilityId(c);
  json* r = Store::byRef(Store::items(*c.product, "requirements"), c.param("requirement"));
  // The null test has to come first, as the second part dereferences `r`. An unknown requirement
  // and an unlinked one get the same answer.
  if (!r || !holds((*r)["capability_ids"], id)) notFound("the requirement is not linked to capability " + id);
  drop((*r)["capability_ids"], id);
  return noContent();
}

}  // namespace

// Deleting a component or capability takes owner access; removing a link takes write access, as
// both items stay.
void addStructureRoutes(Router& r) {
  r.add("POST", "/products/{p}/components", Access::Write, createComponent);
  r.add("PATCH", "/products/{p}/components/{id}", Access::Write, patchComponent);
  r.add("DELETE", "/products/{p}/components/{id}", Access::Owner, deleteComponent);
  r.add("POST", "/products/{p}/capabilities", Access::Write, createCapability);
  r.add("PATCH", "/products/{p}/capabilities/{id}", Access::Write, patchCapability);
  r.add("DELETE", "/products/{p}/capabilities/{id}", Access::Owner, deleteCapability);

  r.add("GET", "/products/{p}/capabilities/{id}/requirements", Access::Read, requirementLinks);
  r.add("POST", "/products/{p}/capabilities/{id}/requirements", Access::Write, linkRequirement);
  r.add("DELETE", "/products/{p}/capabilities/{id}/requirements/{requirement}", Access::Write, unlinkRequirement);

  r.add("GET", "/products/{p}/capabilities/{id}/constraints", Access::Read, [](Call& c) {
    std::string id = capabilityId(c);
    ListOut out;
    for (const auto& item : Store::items(*c.product, "constraints"))
      if (holds(item.value("capability_ids", json::array()), id)) out.add(item, records::Constraint);
    return out.done();
  });
  // A test case names a single capability in a plain field, so one comparison is enough.
  r.add("GET", "/products/{p}/capabilities/{id}/test-cases", Access::Read, [](Call& c) {
    std::string id = capabilityId(c);
    ListOut out;
    for (const auto& tc : Store::items(*c.product, "test_cases"))
      if (text(tc, "capability_id") == id) out.add(tc, records::TestCase);
    return out.done();
  });
  r.add("GET", "/products/{p}/capabilities/{id}/defects", Access::Read, [](Call& c) {
    std::string id = capabilityId(c);
    ListOut out;
    for (const auto& d : Store::items(*c.product, "defects"))
      for (const auto& link : d.value("links", json::array()))
        if (text(link, "target_type") == "capability" && text(link, "target_id") == id) {
          // Stops at the first matching link, so a defect with several is listed once.
          out.add(d, records::Defect);
          break;
        }
    return out.done();
  });
}

}  // namespace trevok::fake
