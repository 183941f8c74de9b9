// Constraint operations: listing with filters, one constraint with its evidence, creating
// and changing.
#include "ops/constraints.h"

#include "base/quote.h"
#include "ops/session.h"

namespace trevok::ops {

void to_json(Json& j, const EvidenceView& e) {
  to_json(j, e.Summary);
  if (!e.LatestResult.empty()) j["latest_result"] = e.LatestResult;
  if (!e.LatestAt.empty()) j["latest_at"] = e.LatestAt;
  if (!e.Via.empty()) j["via"] = e.Via;
}

void to_json(Json& j, const ConstraintDetail& d) {
  to_json(j, d.Summary);
  j["description"] = d.Description;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  j["capabilities"] = jsonList(d.Capabilities);
  j["test_cases"] = jsonList(d.TestCases);
  j["documents"] = jsonList(d.Documents);
  j["comments"] = jsonList(d.Comments);
}

namespace {

void putText(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

void getText(const Json& j, const char* key, std::string& v) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) v = it->get<std::string>();
}

void getOptional(const Json& j, const char* key, std::optional<std::string>& v) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) v = it->get<std::string>();
}

}  // namespace

const std::vector<InputField>& ConstraintQuery::Fields() {
  static const std::vector<InputField> fields{
      {"category", "string", false, "category prefix (e.g. AC) or name"},
      {"compliance", "string", false, "not_assessed, met or violated"},
      {"search", "string", false, "case-insensitive text in title or identifier"},
      {"limit", "integer", false, "return at most this many items; 0 for all"},
  };
  return fields;
}

const std::vector<InputField>& NewConstraint::Fields() {
  static const std::vector<InputField> fields{
      {"title", "string", true, "the rule, as a short statement"},
      {"category", "string", false, "constraint category prefix (e.g. AC) or name; omit for the product's default"},
      {"description", "string", false, "Markdown description"},
      {"compliance", "string", false, "not_assessed (default), met or violated"},
  };
  return fields;
}

const std::vector<InputField>& ConstraintChange::Fields() {
  static const std::vector<InputField> fields{
      {"ref", "string", true, "the constraint: identifier (AC-3) or ID"},
      {"title", "string", false, "new title"},
      {"category", "string", false, "new category prefix or name; the identifier changes with it"},
      {"description", "string", false, "new Markdown description; empty clears it"},
      {"compliance", "string", false, "not_assessed, met or violated (FR-43)"},
  };
  return fields;
}

void to_json(Json& j, const ConstraintQuery& q) {
  j = Json::object();
  putText(j, "category", q.Category);
  putText(j, "compliance", q.Compliance);
  putText(j, "search", q.Search);
  if (q.Limit != 0) j["limit"] = q.Limit;
}

void from_json(const Json& j, ConstraintQuery& q) {
  getText(j, "category", q.Category);
  getText(j, "compliance", q.Compliance);
  getText(j, "search", q.Search);
  if (auto it = j.find("limit"); it != j.end() && !it->is_null()) q.Limit = it->get<int64_t>();
}

void to_json(Json& j, const NewConstraint& n) {
  j = Json::object();
  j["title"] = n.Title;
  putText(j, "category", n.Category);
  putText(j, "description", n.Description);
  putText(j, "compliance", n.Compliance);
}

void from_json(const Json& j, NewConstraint& n) {
  getText(j, "title", n.Title);
  getText(j, "category", n.Category);
  getText(j, "description", n.Description);
  getText(j, "compliance", n.Compliance);
}

void to_json(Json& j, const ConstraintChange& c) {
  j = Json::object();
  j["ref"] = c.Ref;
  if (c.Title) j["title"] = *c.Title;
  if (c.Category) j["category"] = *c.Category;
  if (c.Description) j["description"] = *c.Description;
  if (c.Compliance) j["compliance"] = *c.Compliance;
}

void from_json(const Json& j, ConstraintChange& c) {
  getText(j, "ref", c.Ref);
  getOptional(j, "title", c.Title);
  getOptional(j, "category", c.Category);
  getOptional(j, "description", c.Description);
  getOptional(j, "compliance", c.Compliance);
}

std::string normalizeCompliance(const std::string& text) {
  std::string s = lower(trim(text));
  for (auto& c : s) {
    if (c == ' ') c = '_';
  }
  for (const auto& state : complianceStates()) {
    if (s == state) return s;
  }
  throw Error("compliance must be one of not_assessed, met, violated, not " + quote(s));
}

std::vector<ConstraintSummary> Session::ListConstraints(const Ctx& ctx, const ConstraintQuery& q) {
  auto all = C->Constraints(ctx, ProductID);
  std::string wantCategory;
  if (!q.Category.empty()) wantCategory = categoryID(ctx, q.Category, {"constraint"});
  if (!q.Compliance.empty() && q.Compliance != "met" && q.Compliance != "violated" &&
      q.Compliance != "not_assessed") {
    throw Error("unknown compliance state " + quote(q.Compliance) + " (want not_assessed, met or violated)");
  }
  std::vector<ConstraintSummary> out;
  for (const auto& c : all) {
    if (!wantCategory.empty() && c.CategoryID != wantCategory) continue;
    if (!q.Compliance.empty() && c.ComplianceState != q.Compliance) continue;
    if (!q.Search.empty() && !containsFold(c.Title, q.Search) && !containsFold(c.Identifier, q.Search)) continue;
    out.push_back(constraintSummary(ctx, c));
    if (q.Limit > 0 && static_cast<int64_t>(out.size()) >= q.Limit) break;
  }
  return out;
}

std::vector<EvidenceView> Session::constraintTestCases(const Ctx& ctx, const std::string& id) {
  auto entries = C->ConstraintTestCases(ctx, ProductID, id);
  std::vector<client::TestCase> cases(entries.begin(), entries.end());
  auto summaries = testCaseSummaries(ctx, cases);
  std::vector<EvidenceView> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EvidenceView e;
    e.Summary = std::move(summaries[i]);
    if (entries[i].LatestResult) {
      e.LatestResult = entries[i].LatestResult->Status;
      e.LatestAt = entries[i].LatestResult->ExecutedAt;
    }
    for (const auto& via : entries[i].Via) e.Via.push_back(via.Name);
    out.push_back(std::move(e));
  }
  return out;
}

ConstraintDetail Session::ShowConstraint(const Ctx& ctx, const std::string& ref) {
  client::Constraint c = constraint(ctx, ref);
  ConstraintDetail d;
  d.Summary = constraintSummary(ctx, c);
  for (const auto& doc : c.Documents) d.Documents.push_back(Ref{doc.ID, doc.Identifier, doc.Title});
  d.Description = c.Description;
  if (!c.MilestoneID.empty()) {
    NameMap names = milestoneNames(ctx);
    if (auto it = names.find(c.MilestoneID); it != names.end()) d.Milestone = it->second;
  }
  auto links = C->ConstraintCapabilityLinks(ctx, ProductID, c.ID);
  if (!links.empty()) {
    NameMap names = capabilityNames(ctx);
    for (const auto& link : links) {
      auto it = names.find(link.CapabilityID);
      d.Capabilities.push_back(Ref{link.CapabilityID, "", it == names.end() ? "" : it->second});
    }
  }
  d.TestCases = constraintTestCases(ctx, c.ID);
  d.Comments = comments(ctx, "constraint", c.ID);
  return d;
}

ConstraintDetail Session::CreateConstraint(const Ctx& ctx, const NewConstraint& in) {
  client::ConstraintCreate create;
  create.Title = trim(in.Title);
  if (create.Title.empty()) throw Error("a title is required");
  if (!in.Category.empty()) create.CategoryID = categoryID(ctx, trim(in.Category), {"constraint"});
  if (!in.Compliance.empty()) create.ComplianceState = normalizeCompliance(in.Compliance);
  create.Description = in.Description;
  client::Constraint made = C->CreateConstraint(ctx, ProductID, create);
  return ShowConstraint(ctx, made.ID);
}

ConstraintDetail Session::UpdateConstraint(const Ctx& ctx, const ConstraintChange& in) {
  if (!in.Title && !in.Category && !in.Description && !in.Compliance) {
    throw Error("nothing to change: give a title, category, description or compliance state");
  }
  client::ConstraintPatch patch;
  if (in.Title) {
    patch.Title = trim(*in.Title);
    if (patch.Title->empty()) throw Error("the title cannot be empty");
  }
  if (in.Category) patch.CategoryID = categoryID(ctx, trim(*in.Category), {"constraint"});
  if (in.Compliance) patch.ComplianceState = normalizeCompliance(*in.Compliance);
  if (in.Description) patch.Description = *in.Description;
  client::Constraint changed;
  try {
    changed = C->UpdateConstraint(ctx, ProductID, trim(in.Ref), patch);
  } catch (const Error& e) {
    if (client::IsNotFound(e)) throw Error::notFound("constraint", in.Ref);
    throw;
  }
  return ShowConstraint(ctx, changed.ID);
}

}  // namespace trevok::ops
