// Requirements and tasks: listing with filters, one item with everything traced to it,
// and the writes (create, move, status, archive, delete). Writes resolve every reference
// before anything is sent and return the item as read back afterwards.
#include "ops/requirements.h"

#include "base/quote.h"
#include "client/client.h"
#include "ops/session.h"
#include "platform/memory.h"

namespace trevok::ops {

// ---- JSON forms ----

void to_json(Json& j, const RequirementDetail& d) {
  j = Json(d.Summary);
  j["description"] = d.Description;
  if (!d.DefinitionOfDone.empty()) j["definition_of_done"] = d.DefinitionOfDone;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  if (d.Parent) j["parent"] = *d.Parent;
  j["children"] = jsonList(d.Children);
  j["assignees"] = jsonList(d.Assignees);
  j["capabilities"] = jsonList(d.Capabilities);
  j["test_cases"] = jsonList(d.TestCases);
  j["defects"] = jsonList(d.Defects);
  j["documents"] = jsonList(d.Documents);
  j["comments"] = jsonList(d.Comments);
}

namespace {

void putText(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

std::string textAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? std::string() : it->get<std::string>();
}

bool boolAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && !it->is_null() && it->get<bool>();
}

int64_t intAt(const Json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? 0 : it->get<int64_t>();
}

}  // namespace

const std::vector<InputField>& RequirementQuery::Fields() {
  static const std::vector<InputField> fields{
      {"kind", "string", false, "requirement or task; omit for both"},
      {"status", "string", false, "status name (case-insensitive)"},
      {"category", "string", false, "category prefix (e.g. FR) or name"},
      {"sprint", "string", false, "sprint name or ID, or 'current' for the active sprint"},
      {"search", "string", false, "case-insensitive text in title or identifier"},
      {"open", "boolean", false, "only items whose status is not a closed one"},
      {"active", "boolean", false, "only items activated for work"},
      {"coarse", "boolean", false, "only items marked as needing refinement"},
      {"archived", "string", false,
       "include or only to list archived items too or only them; by default they are left out"},
      {"limit", "integer", false, "return at most this many items; 0 for all"},
  };
  return fields;
}

void to_json(Json& j, const RequirementQuery& q) {
  j = Json::object();
  putText(j, "kind", q.Kind);
  putText(j, "status", q.Status);
  putText(j, "category", q.Category);
  putText(j, "sprint", q.Sprint);
  putText(j, "search", q.Search);
  if (q.Open) j["open"] = true;
  if (q.Active) j["active"] = true;
  if (q.Coarse) j["coarse"] = true;
  putText(j, "archived", q.Archived);
  if (q.Limit != 0) j["limit"] = q.Limit;
}

void from_json(const Json& j, RequirementQuery& q) {
  q.Kind = textAt(j, "kind");
  q.Status = textAt(j, "status");
  q.Category = textAt(j, "category");
  q.Sprint = textAt(j, "sprint");
  q.Search = textAt(j, "search");
  q.Open = boolAt(j, "open");
  q.Active = boolAt(j, "active");
  q.Coarse = boolAt(j, "coarse");
  q.Archived = textAt(j, "archived");
  q.Limit = intAt(j, "limit");
}

const std::vector<InputField>& NewBacklogItem::Fields() {
  static const std::vector<InputField> fields{
      {"kind", "string", false, "task (default) or requirement"},
      {"title", "string", true, "short title"},
      {"category", "string", false,
       "category prefix (e.g. MT) or name; omit for the product's default category of that kind"},
      {"parent", "string", false, "identifier of the requirement this item refines, e.g. FR-12"},
      {"status", "string", false, "initial status name; omit for the default"},
      {"description", "string", false, "Markdown description"},
      {"definition_of_done", "string", false, "Markdown definition of done"},
      {"priority", "integer", false, "priority: 1 is the highest, higher numbers come later; omit or 0 for none"},
      {"capabilities", "array", false,
       "names or IDs of the capabilities a requirement belongs to; not for tasks, which reach capabilities "
       "through their parent"},
  };
  return fields;
}

void to_json(Json& j, const NewBacklogItem& n) {
  j = Json::object();
  putText(j, "kind", n.Kind);
  j["title"] = n.Title;
  putText(j, "category", n.Category);
  putText(j, "parent", n.Parent);
  putText(j, "status", n.Status);
  putText(j, "description", n.Description);
  putText(j, "definition_of_done", n.DefinitionOfDone);
  if (n.Priority != 0) j["priority"] = n.Priority;
  if (!n.Capabilities.empty()) j["capabilities"] = n.Capabilities;
}

void from_json(const Json& j, NewBacklogItem& n) {
  n.Kind = textAt(j, "kind");
  n.Title = textAt(j, "title");
  n.Category = textAt(j, "category");
  n.Parent = textAt(j, "parent");
  n.Status = textAt(j, "status");
  n.Description = textAt(j, "description");
  n.DefinitionOfDone = textAt(j, "definition_of_done");
  n.Priority = intAt(j, "priority");
  n.Capabilities.clear();
  if (auto it = j.find("capabilities"); it != j.end() && !it->is_null()) it->get_to(n.Capabilities);
}

const std::vector<InputField>& BacklogItemChange::Fields() {
  static const std::vector<InputField> fields{
      {"ref", "string", true, "the item: identifier (FR-12) or ID"},
      {"parent", "string", false,
       "identifier of the new parent requirement or task, e.g. FR-3; empty moves the item to the top level"},
      {"priority", "integer", false,
       "new priority: 1 is the highest, higher numbers come later, 0 removes the priority"},
  };
  return fields;
}

void to_json(Json& j, const BacklogItemChange& c) {
  j = Json::object();
  j["ref"] = c.Ref;
  if (c.Parent) j["parent"] = *c.Parent;
  if (c.Priority) j["priority"] = *c.Priority;
}

void from_json(const Json& j, BacklogItemChange& c) {
  c.Ref = textAt(j, "ref");
  c.Parent.reset();
  c.Priority.reset();
  if (auto it = j.find("parent"); it != j.end() && !it->is_null()) c.Parent = it->get<std::string>();
  if (auto it = j.find("priority"); it != j.end() && !it->is_null()) c.Priority = it->get<int64_t>();
}

const std::vector<InputField>& StatusChange::Fields() {
  static const std::vector<InputField> fields{
      {"ref", "string", true, "the item: identifier (FR-12) or ID; for defects the short ID or ID"},
      {"status", "string", true, "status name as shown by the workflow, e.g. In Progress (case-insensitive)"},
  };
  return fields;
}

void to_json(Json& j, const StatusChange& c) {
  j = Json::object();
  j["ref"] = c.Ref;
  j["status"] = c.Status;
}

void from_json(const Json& j, StatusChange& c) {
  c.Ref = textAt(j, "ref");
  c.Status = textAt(j, "status");
}

// ---- checks ----

void StatusChange::validate() const {
  if (trim(Ref).empty()) throw Error("an item reference is required");
  if (trim(Status).empty()) throw Error("a status name is required");
}

void checkArchived(const std::string& option) {
  if (option.empty() || option == "include" || option == "only") return;
  throw Error("unknown archived option " + quote(option) + " (want include or only)");
}

void checkPriority(std::optional<int64_t> priority) {
  if (!priority || *priority >= 0) return;
  throw Error("priority must be 0 (none) or a positive number, not " + std::to_string(*priority));
}

namespace {

void requireRef(const std::string& ref) {
  if (trim(ref).empty()) throw Error("an item reference is required");
}

}  // namespace

// ---- operations ----

std::string Session::initialStatus(const Ctx& ctx, const std::string& entityType, const std::string& name) {
  const std::string wanted = trim(name);
  if (wanted.empty()) return "";
  return statusID(ctx, entityType, wanted);
}

std::vector<RequirementSummary> Session::ListRequirements(const Ctx& ctx, const RequirementQuery& q) {
  checkArchived(q.Archived);
  if (!q.Kind.empty() && q.Kind != "requirement" && q.Kind != "task") {
    throw Error("unknown kind " + quote(q.Kind) + " (want requirement or task)");
  }
  std::string categoryFilter, statusFilter, sprintFilter;
  if (!q.Category.empty()) categoryFilter = categoryID(ctx, q.Category, {"requirement", "task"});
  if (!q.Status.empty()) statusFilter = statusID(ctx, "requirement", q.Status);
  if (!q.Sprint.empty()) sprintFilter = sprintID(ctx, q.Sprint);

  auto items = C->Requirements(ctx, ProductID, q.Kind, categoryFilter, statusFilter, sprintFilter, q.Archived);
  std::vector<RequirementSummary> out;
  out.reserve(q.Limit > 0 ? std::min<size_t>(items.size(), static_cast<size_t>(q.Limit)) : items.size());
  platform::preferHugePages(out.data(), out.capacity() * sizeof(RequirementSummary));
  for (auto& r : items) {
    RequirementSummary s = requirementSummary(ctx, std::move(r));
    if (q.Open && s.StatusClosed) continue;
    if (q.Active && !s.Active) continue;
    if (q.Coarse && !s.Coarse) continue;
    if (!q.Search.empty() && !containsFold(s.Title, q.Search) && !containsFold(s.Identifier, q.Search)) continue;
    out.push_back(std::move(s));
    if (q.Limit > 0 && static_cast<int64_t>(out.size()) >= q.Limit) break;
  }
  return out;
}

RequirementDetail Session::ShowRequirement(const Ctx& ctx, const std::string& ref) {
  client::Requirement r;
  try {
    r = C->Requirement(ctx, ProductID, ref);
  } catch (const Error& e) {
    if (client::IsNotFound(e)) throw Error::notFound("requirement or task", ref);
    throw;
  }
  RequirementDetail d;
  d.Summary = requirementSummary(ctx, r);
  for (const auto& doc : r.Documents) d.Documents.push_back(trevok::Ref{doc.ID, doc.Identifier, doc.Title});
  d.Description = r.Description;
  d.DefinitionOfDone = r.DefinitionOfDone;
  if (!r.MilestoneID.empty()) {
    NameMap names = milestoneNames(ctx);
    if (auto it = names.find(r.MilestoneID); it != names.end()) d.Milestone = it->second;
  }
  if (!r.ParentID.empty()) {
    try {
      client::Requirement parent = C->Requirement(ctx, ProductID, r.ParentID);
      d.Parent = trevok::Ref{parent.ID, parent.Identifier, parent.Title};
    } catch (const Error& e) {
      if (!client::IsNotFound(e)) throw;  // a parent deleted meanwhile is left out
    }
  }
  for (auto& child : C->RequirementChildren(ctx, ProductID, r.ID)) {
    d.Children.push_back(requirementSummary(ctx, std::move(child)));
  }
  d.Assignees = assignees(ctx, [&] { return C->RequirementAssignees(ctx, ProductID, r.ID); });
  if (r.Kind != "task") {
    auto links = C->RequirementCapabilityLinks(ctx, ProductID, r.ID);
    if (!links.empty()) {
      NameMap names = capabilityNames(ctx);
      for (const auto& l : links) {
        auto it = names.find(l.CapabilityID);
        d.Capabilities.push_back(trevok::Ref{l.CapabilityID, "", it == names.end() ? "" : it->second});
      }
    }
    d.TestCases = testCaseSummaries(ctx, C->RequirementTestCases(ctx, ProductID, r.ID));
  }
  d.Defects = defectSummaries(ctx, C->RequirementDefects(ctx, ProductID, r.ID));
  d.Comments = comments(ctx, r.Kind == "task" ? "task" : "requirement", r.ID);
  return d;
}

RequirementDetail Session::CreateBacklogItem(const Ctx& ctx, const NewBacklogItem& item) {
  std::string kind = lower(trim(item.Kind));
  if (kind.empty()) kind = "task";
  if (kind != "task" && kind != "requirement") {
    throw Error("kind must be task or requirement, not " + quote(item.Kind));
  }
  const std::string title = trim(item.Title);
  if (title.empty()) throw Error("a title is required");
  checkPriority(item.Priority);

  client::RequirementCreate create;
  create.Kind = kind;
  create.Title = title;
  create.Description = item.Description;
  create.DefinitionOfDone = item.DefinitionOfDone;
  create.Priority = item.Priority;
  if (const std::string category = trim(item.Category); !category.empty()) {
    create.CategoryID = categoryID(ctx, category, {kind});
  }
  create.StatusID = initialStatus(ctx, "requirement", item.Status);
  if (!trim(item.Parent).empty()) create.ParentID = requirement(ctx, item.Parent, "").ID;
  if (!item.Capabilities.empty()) {
    if (kind == "task") {
      throw Error("only requirements are linked to capabilities; a task reaches them through its parent");
    }
    for (const auto& c : item.Capabilities) create.CapabilityIDs.push_back(findCapability(ctx, c).ID);
  }
  client::Requirement created = C->CreateRequirement(ctx, ProductID, create);
  return ShowRequirement(ctx, created.ID);
}

RequirementDetail Session::UpdateBacklogItem(const Ctx& ctx, const std::string& ref,
                                             const std::optional<std::string>& parent,
                                             std::optional<int64_t> priority, const std::string& kind) {
  requireRef(ref);
  if (!parent && !priority) throw Error("nothing to change: give a parent or a priority");
  checkPriority(priority);
  client::Requirement item = requirement(ctx, ref, kind);
  client::RequirementPatch patch;
  if (parent) patch.ParentID = trim(*parent).empty() ? std::string() : requirement(ctx, *parent, "").ID;
  patch.Priority = priority;
  C->UpdateRequirement(ctx, ProductID, item.ID, patch);
  return ShowRequirement(ctx, item.ID);
}

RequirementDetail Session::SetRequirementStatus(const Ctx& ctx, const std::string& ref, const std::string& status,
                                                const std::string& kind) {
  StatusChange{ref, status, kind}.validate();
  client::Requirement item = requirement(ctx, ref, kind);
  client::RequirementPatch patch;
  patch.StatusID = statusID(ctx, "requirement", trim(status));
  C->UpdateRequirement(ctx, ProductID, item.ID, patch);
  return ShowRequirement(ctx, item.ID);
}

RequirementDetail Session::SetRequirementArchived(const Ctx& ctx, const std::string& ref, bool archived,
                                                  const std::string& kind) {
  requireRef(ref);
  client::Requirement item = requirement(ctx, ref, kind);
  client::RequirementPatch patch;
  patch.Archived = archived;
  C->UpdateRequirement(ctx, ProductID, item.ID, patch);
  return ShowRequirement(ctx, item.ID);
}

DeletedItem Session::DeleteBacklogItem(const Ctx& ctx, const std::string& ref, const std::string& kind,
                                       const std::string& childrenMode) {
  if (!childrenMode.empty() && childrenMode != "keep" && childrenMode != "delete") {
    throw Error("children must be keep or delete, not " + quote(childrenMode));
  }
  client::Requirement item = requirement(ctx, ref, kind);
  C->DeleteRequirement(ctx, ProductID, item.ID, childrenMode);
  return DeletedItem{trevok::Ref{item.ID, item.Identifier, item.Title}, item.Kind};
}

}  // namespace trevok::ops
