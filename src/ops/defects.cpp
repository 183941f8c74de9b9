// Defect operations: listing most critical first, one defect with labelled links,
// reporting with links, priority and status changes, linking, archiving and deleting.
#include "ops/defects.h"

#include <algorithm>
#include <set>

#include "base/quote.h"
#include "ops/session.h"

namespace trevok::ops {

void to_json(Json& j, const DefectDetail& d) {
  to_json(j, d.Summary);
  j["description"] = d.Description;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  if (!d.Sprint.empty()) j["sprint"] = d.Sprint;
  j["links"] = jsonList(d.Links);
  j["assignees"] = jsonList(d.Assignees);
  j["comments"] = jsonList(d.Comments);
}

void to_json(Json& j, const ArchiveResult& r) {
  j = Json::object();
  if (r.Requirement) j["requirement"] = *r.Requirement;
  if (r.Defect) j["defect"] = *r.Defect;
}

namespace {

void putText(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

void putList(Json& j, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) j[key] = v;
}

template <class T>
void get(const Json& j, const char* key, T& v) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(v);
}

}  // namespace

const std::vector<InputField>& DefectQuery::Fields() {
  static const std::vector<InputField> fields{
      {"open", "boolean", false, "only defects whose status is not a closed one"},
      {"criticality", "string", false, "critical, high, medium or low"},
      {"status", "string", false, "status name (case-insensitive)"},
      {"search", "string", false, "case-insensitive text in title"},
      {"archived", "string", false,
       "include or only to list archived defects too or only them; by default they are left out"},
      {"limit", "integer", false, "return at most this many items; 0 for all"},
  };
  return fields;
}

const std::vector<InputField>& NewDefect::Fields() {
  static const std::vector<InputField> fields{
      {"title", "string", true, "short summary of the bug"},
      {"description", "string", false, "Markdown description: steps to reproduce, expected and actual behaviour"},
      {"criticality", "string", false, "critical, high, medium (default) or low"},
      {"status", "string", false, "initial status name; omit for the default"},
      {"test_case", "string", false, "test case that reveals the defect: test identifier, short ID or ID"},
      {"requirement", "string", false, "requirement or task the defect violates, e.g. FR-12"},
      {"priority", "integer", false, "priority: 1 is the highest, higher numbers come later; omit or 0 for none"},
      {"components", "array", false, "components (name or ID) the defect affects"},
      {"capabilities", "array", false, "capabilities (name or ID) the defect affects"},
  };
  return fields;
}

const std::vector<InputField>& DefectLinks::Fields() {
  static const std::vector<InputField> fields{
      {"defect", "string", true, "the defect, e.g. DF-17"},
      {"requirements", "array", false, "requirements or tasks, e.g. FR-12"},
      {"test_cases", "array", false, "test cases: test identifier, short ID or ID"},
      {"components", "array", false, "components (name or ID)"},
      {"capabilities", "array", false, "capabilities (name or ID)"},
  };
  return fields;
}

const std::vector<InputField>& ArchiveChange::Fields() {
  static const std::vector<InputField> fields{
      {"ref", "string", true, "the item: identifier (FR-12, DF-17) or ID"},
      {"archived", "boolean", true, "true archives the item, false brings it back"},
  };
  return fields;
}

void to_json(Json& j, const DefectQuery& q) {
  j = Json::object();
  if (q.Open) j["open"] = true;
  putText(j, "criticality", q.Criticality);
  putText(j, "status", q.Status);
  putText(j, "search", q.Search);
  putText(j, "archived", q.Archived);
  if (q.Limit != 0) j["limit"] = q.Limit;
}

void from_json(const Json& j, DefectQuery& q) {
  get(j, "open", q.Open);
  get(j, "criticality", q.Criticality);
  get(j, "status", q.Status);
  get(j, "search", q.Search);
  get(j, "archived", q.Archived);
  get(j, "limit", q.Limit);
}

void to_json(Json& j, const NewDefect& n) {
  j = Json::object();
  j["title"] = n.Title;
  putText(j, "description", n.Description);
  putText(j, "criticality", n.Criticality);
  putText(j, "status", n.Status);
  putText(j, "test_case", n.TestCase);
  putText(j, "requirement", n.Requirement);
  if (n.Priority != 0) j["priority"] = n.Priority;
  putList(j, "components", n.Components);
  putList(j, "capabilities", n.Capabilities);
}

void from_json(const Json& j, NewDefect& n) {
  get(j, "title", n.Title);
  get(j, "description", n.Description);
  get(j, "criticality", n.Criticality);
  get(j, "status", n.Status);
  get(j, "test_case", n.TestCase);
  get(j, "requirement", n.Requirement);
  get(j, "priority", n.Priority);
  get(j, "components", n.Components);
  get(j, "capabilities", n.Capabilities);
}

void to_json(Json& j, const DefectLinks& l) {
  j = Json::object();
  j["defect"] = l.Defect;
  putList(j, "requirements", l.Requirements);
  putList(j, "test_cases", l.TestCases);
  putList(j, "components", l.Components);
  putList(j, "capabilities", l.Capabilities);
}

void from_json(const Json& j, DefectLinks& l) {
  get(j, "defect", l.Defect);
  get(j, "requirements", l.Requirements);
  get(j, "test_cases", l.TestCases);
  get(j, "components", l.Components);
  get(j, "capabilities", l.Capabilities);
}

void to_json(Json& j, const ArchiveChange& a) {
  j = Json::object();
  j["ref"] = a.Ref;
  j["archived"] = a.Archived;
}

void from_json(const Json& j, ArchiveChange& a) {
  get(j, "ref", a.Ref);
  get(j, "archived", a.Archived);
}

std::vector<DefectSummary> Session::ListDefects(const Ctx& ctx, const DefectQuery& q) {
  if (!q.Criticality.empty() && rank(q.Criticality) == 4) {
    throw Error("unknown criticality " + quote(q.Criticality) + " (want critical, high, medium or low)");
  }
  checkArchived(q.Archived);
  std::string wantStatus;
  if (!q.Status.empty()) wantStatus = statusID(ctx, "defect", q.Status);
  auto records = C->Defects(ctx, ProductID, q.Archived);
  auto summaries = defectSummaries(ctx, records);

  std::vector<DefectSummary> kept;
  for (size_t i = 0; i < records.size(); ++i) {
    const DefectSummary& s = summaries[i];
    if (q.Open && s.StatusClosed) continue;
    if (!q.Criticality.empty() && s.Criticality != q.Criticality) continue;
    if (!wantStatus.empty() && records[i].StatusID != wantStatus) continue;
    if (!q.Search.empty() && !containsFold(s.Title, q.Search)) continue;
    kept.push_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const DefectSummary& a, const DefectSummary& b) {
    if (rank(a.Criticality) != rank(b.Criticality)) return rank(a.Criticality) < rank(b.Criticality);
    return priorityRank(a.Priority) < priorityRank(b.Priority);
  });
  if (q.Limit > 0 && q.Limit < static_cast<int64_t>(kept.size())) kept.resize(static_cast<size_t>(q.Limit));
  return kept;
}

std::string Session::linkLabel(const Ctx& ctx, const std::string& linkID, const std::string& type,
                               const std::string& targetID) {
  auto nameOf = [&](const NameMap& names) {
    auto it = names.find(targetID);
    return it == names.end() ? std::string() : it->second;
  };
  if (type == "component") return nameOf(componentNames(ctx));
  if (type == "capability") return nameOf(capabilityNames(ctx));
  if (type != "test_case" && type != "requirement") return "";
  try {
    if (type == "test_case") return C->TestCase(ctx, ProductID, targetID).Title;
    client::Requirement r = C->Requirement(ctx, ProductID, targetID);
    return trim(r.Identifier + " " + r.Title);
  } catch (const Error& e) {
    if (client::IsNotFound(e)) return "(deleted)";
    throw;
  }
}

DefectDetail Session::ShowDefect(const Ctx& ctx, const std::string& ref) {
  client::Defect found = findDefect(ctx, ref);
  DefectDetail d;
  d.Summary = defectSummaries(ctx, {found}).front();
  d.Description = found.Description;
  if (!found.MilestoneID.empty()) {
    NameMap names = milestoneNames(ctx);
    if (auto it = names.find(found.MilestoneID); it != names.end()) d.Milestone = it->second;
  }
  if (!found.SprintID.empty()) {
    NameMap names = sprintNames(ctx);
    if (auto it = names.find(found.SprintID); it != names.end()) d.Sprint = it->second;
  }
  for (const auto& link : C->DefectLinks(ctx, ProductID, found.ID)) {
    d.Links.push_back(LinkView{link.TargetType, link.TargetID, linkLabel(ctx, link.ID, link.TargetType, link.TargetID)});
  }
  d.Assignees = assignees(ctx, [&] { return C->DefectAssignees(ctx, ProductID, found.ID); });
  d.Comments = comments(ctx, "defect", found.ID);
  return d;
}

std::vector<LinkView> Session::defectTargets(const Ctx& ctx, const std::vector<std::string>& requirements,
                                             const std::vector<std::string>& testCases,
                                             const std::vector<std::string>& components,
                                             const std::vector<std::string>& capabilities) {
  std::vector<LinkView> out;
  std::set<std::pair<std::string, std::string>> seen;
  auto add = [&](const std::string& type, const std::string& id, const std::string& label) {
    if (seen.insert({type, id}).second) out.push_back(LinkView{type, id, label});
  };
  for (const auto& ref : requirements) {
    client::Requirement r = requirement(ctx, ref, "");
    add("requirement", r.ID, r.Identifier);
  }
  for (const auto& ref : testCases) {
    client::TestCase t = findTestCase(ctx, ref);
    add("test_case", t.ID, "test case " + ShortID(t.ID));
  }
  for (const auto& ref : components) {
    client::Component c = findComponent(ctx, ref);
    add("component", c.ID, "component " + c.Name);
  }
  for (const auto& ref : capabilities) {
    client::Capability c = findCapability(ctx, ref);
    add("capability", c.ID, "capability " + c.Name);
  }
  return out;
}

DefectDetail Session::CreateDefect(const Ctx& ctx, const NewDefect& in) {
  client::DefectCreate create;
  create.Title = trim(in.Title);
  if (create.Title.empty()) throw Error("a title is required");
  checkPriority(in.Priority);
  create.Priority = in.Priority;
  create.Criticality = lower(trim(in.Criticality));
  if (!create.Criticality.empty() && rank(create.Criticality) == 4) {
    throw Error("criticality must be one of critical, high, medium, low, not " + quote(in.Criticality));
  }
  create.StatusID = initialStatus(ctx, "defect", in.Status);
  std::vector<std::string> requirements, testCases;
  if (!trim(in.Requirement).empty()) requirements.push_back(in.Requirement);
  if (!trim(in.TestCase).empty()) testCases.push_back(in.TestCase);
  auto targets = defectTargets(ctx, requirements, testCases, in.Components, in.Capabilities);
  create.Description = in.Description;

  client::Defect made = C->CreateDefect(ctx, ProductID, create);
  for (const auto& t : targets) {
    try {
      C->AddDefectLink(ctx, ProductID, made.ID, t.Type, t.ID);
    } catch (const Error& e) {
      throw Error::wrap(e, "defect " + made.Identifier + " was created, but linking it to " + t.Label + " failed: ");
    }
  }
  return ShowDefect(ctx, made.ID);
}

DefectDetail Session::UpdateDefect(const Ctx& ctx, const std::string& ref, std::optional<int64_t> priority) {
  if (trim(ref).empty()) throw Error("a defect reference is required");
  if (!priority) throw Error("nothing to change: give a priority");
  checkPriority(priority);
  client::Defect d = findDefect(ctx, ref);
  C->UpdateDefect(ctx, ProductID, d.ID, client::DefectPatch{.Priority = *priority});
  return ShowDefect(ctx, d.ID);
}

DefectDetail Session::SetDefectStatus(const Ctx& ctx, const StatusChange& change) {
  change.validate();
  client::Defect d = findDefect(ctx, change.Ref);
  std::string status = statusID(ctx, "defect", trim(change.Status));
  C->UpdateDefect(ctx, ProductID, d.ID, client::DefectPatch{.StatusID = status});
  return ShowDefect(ctx, d.ID);
}

DefectDetail Session::LinkDefect(const Ctx& ctx, const DefectLinks& in) {
  if (in.empty()) throw Error("name a requirement, test case, component or capability");
  client::Defect d = findDefect(ctx, in.Defect);
  auto targets = defectTargets(ctx, in.Requirements, in.TestCases, in.Components, in.Capabilities);
  std::map<std::pair<std::string, std::string>, std::string> linked;  // (type, target) -> link ID
  for (const auto& link : C->DefectLinks(ctx, ProductID, d.ID)) linked[{link.TargetType, link.TargetID}] = link.ID;

  if (in.Unlink) {
    for (const auto& t : targets) {
      if (!linked.count({t.Type, t.ID})) throw Error("defect " + d.Identifier + " is not linked to " + t.Label);
    }
    for (const auto& t : targets) C->RemoveDefectLink(ctx, ProductID, d.ID, linked[{t.Type, t.ID}]);
  } else {
    for (const auto& t : targets) {
      if (!linked.count({t.Type, t.ID})) C->AddDefectLink(ctx, ProductID, d.ID, t.Type, t.ID);
    }
  }
  return ShowDefect(ctx, d.ID);
}

DefectDetail Session::SetDefectArchived(const Ctx& ctx, const std::string& ref, bool archived) {
  if (trim(ref).empty()) throw Error("a defect reference is required");
  client::Defect d = findDefect(ctx, ref);
  C->UpdateDefect(ctx, ProductID, d.ID, client::DefectPatch{.Archived = archived});
  return ShowDefect(ctx, d.ID);
}

ArchiveResult Session::SetArchived(const Ctx& ctx, const ArchiveChange& in) {
  ArchiveResult result;
  try {
    result.Requirement = SetRequirementArchived(ctx, in.Ref, in.Archived, in.Kind);
    return result;
  } catch (const Error& e) {
    if (!e.find<NotFoundError>()) throw;
  }
  try {
    result.Defect = SetDefectArchived(ctx, in.Ref, in.Archived);
  } catch (const Error& e) {
    if (e.find<NotFoundError>()) throw Error::notFound("requirement, task or defect", in.Ref);
    throw;
  }
  return result;
}

Ref Session::DeleteDefect(const Ctx& ctx, const std::string& ref) {
  client::Defect d = findDefect(ctx, ref);
  C->DeleteDefect(ctx, ProductID, d.ID);
  return Ref{d.ID, d.Identifier, d.Title};
}

}  // namespace trevok::ops
