// Constraint operations: listing with filters, one constraint with its evidence, creating
// and changing.
#include "ops/constraints.h"

#include "base/quote.h"
#include "ops/session.h"

namespace trevok::ops {

// Accepts loose spelling: " Not Assessed " is trimmed, lowered and joined to "not_assessed". Empty
// text matches no state and throws, so callers treat an omitted value before calling.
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

std::vector<ConstraintSummary> ListConstraints(Session& s, const Ctx& ctx, const ConstraintQuery& q) {
  auto all = s.C->Constraints(ctx, s.ProductID);
  std::string wantCategory;
  if (!q.Category.empty()) wantCategory = s.categoryID(ctx, q.Category, {"constraint"});
  // Unlike normalizeCompliance, the filter takes the exact spelling, so "Met" is refused. An empty
  // value means no filter.
  if (!q.Compliance.empty() && q.Compliance != "met" && q.Compliance != "violated" && q.Compliance != "not_assessed") {
    throw Error("unknown compliance state " + quote(q.Compliance) + " (want not_assessed, met or violated)");
  }
  std::vector<ConstraintSummary> out;
  for (const auto& c : all) {
    if (!wantCategory.empty() && c.CategoryID != wantCategory) continue;
    if (!q.Compliance.empty() && c.ComplianceState != q.Compliance) continue;
    // The search looks in the title and the identifier, and a match in either keeps the
    // constraint.
    if (!q.Search.empty() && !containsFold(c.Title, q.Search) && !containsFold(c.Identifier, q.Search)) continue;
    out.push_back(s.constraintSummary(ctx, c));
    // The limit counts constraints that passed the filters, not those looked at. Zero or a
    // negative limit returns all matches.
    if (q.Limit > 0 && static_cast<int64_t>(out.size()) >= q.Limit) break;
  }
  return out;
}

namespace {

// The test cases that give evidence for a constraint, with their latest results.
std::vector<EvidenceView> constraintTestCases(Session& s, const Ctx& ctx, const std::string& id) {
  auto entries = s.C->ConstraintTestCases(ctx, s.ProductID, id);
  // The summaries need plain test cases, so these are copied out and the entries keep their latest
  // result and origin for the loop below.
  std::vector<client::TestCase> cases(entries.begin(), entries.end());
  auto summaries = s.testCaseSummaries(ctx, std::move(cases));
  std::vector<EvidenceView> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EvidenceView e;
    // Pairs by position, so testCaseSummaries must return one summary for each case, in the order
    // given.
    e.Summary = std::move(summaries[i]);
    // A test case that has never run keeps the default values of both result fields.
    if (entries[i].LatestResult) {
      e.LatestResult = entries[i].LatestResult->Status;
      e.LatestAt = entries[i].LatestResult->ExecutedAt;
    }
    for (const auto& via : entries[i].Via) e.Via.push_back(via.Name);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

ConstraintDetail ShowConstraint(Session& s, const Ctx& ctx, const ConstraintRef& in) {
  client::Constraint c = s.constraint(ctx, in.Ref);
  ConstraintDetail d;
  d.Summary = s.constraintSummary(ctx, c);
  for (const auto& doc : c.Documents) d.Documents.push_back(Ref{doc.ID, doc.Identifier, doc.Title});
  d.Description = c.Description;
  // Names are fetched only if a milestone is set, and an unknown ID leaves the field at its
  // default.
  if (!c.MilestoneID.empty()) {
    NameMap names = s.milestoneNames(ctx);
    if (auto it = names.find(c.MilestoneID); it != names.end()) d.Milestone = it->second;
  }
  auto links = s.C->ConstraintCapabilityLinks(ctx, s.ProductID, c.ID);
  if (!links.empty()) {
    NameMap names = s.capabilityNames(ctx);
    for (const auto& link : links) {
      auto it = names.find(link.CapabilityID);
      // A link whose capability is not in the map still appears, with its ID and an empty name.
      d.Capabilities.push_back(Ref{link.CapabilityID, "", it == names.end() ? "" : it->second});
    }
  }
  d.TestCases = constraintTestCases(s, ctx, c.ID);
  d.Comments = s.comments(ctx, "constraint", c.ID);
  return d;
}

ConstraintDetail CreateConstraint(Session& s, const Ctx& ctx, const NewConstraint& in) {
  client::ConstraintCreate create;
  create.Title = trim(in.Title);
  if (create.Title.empty()) throw Error("a title is required");
  if (!in.Category.empty()) create.CategoryID = s.categoryID(ctx, trim(in.Category), {"constraint"});
  // An omitted state is left unset in the request, as normalising empty text would throw.
  if (!in.Compliance.empty()) create.ComplianceState = normalizeCompliance(in.Compliance);
  create.Description = in.Description;
  client::Constraint made = s.C->CreateConstraint(ctx, s.ProductID, create);
  // Reads the new constraint back through ShowConstraint, so creating, changing and showing return
  // the same detail.
  return ShowConstraint(s, ctx, {made.ID});
}

ConstraintDetail UpdateConstraint(Session& s, const Ctx& ctx, const ConstraintChange& in) {
  // A field that is absent differs from one that is empty: an empty title is refused below, while
  // an empty description counts as a change and is sent.
  if (!in.Title && !in.Category && !in.Description && !in.Compliance) {
    throw Error("nothing to change: give a title, category, description or compliance state");
  }
  client::ConstraintPatch patch;
  if (in.Title) {
    patch.Title = trim(*in.Title);
    if (patch.Title->empty()) throw Error("the title cannot be empty");
  }
  if (in.Category) patch.CategoryID = s.categoryID(ctx, trim(*in.Category), {"constraint"});
  if (in.Compliance) patch.ComplianceState = normalizeCompliance(*in.Compliance);
  if (in.Description) patch.Description = *in.Description;
  client::Constraint changed;
  try {
    changed = s.C->UpdateConstraint(ctx, s.ProductID, trim(in.Ref), patch);
  } catch (const Error& e) {
    // The error names the reference as the user typed it, although the request used the trimmed
    // one.
    if (client::IsNotFound(e)) throw Error::notFound("constraint", in.Ref);
    throw;
  }
  // Uses the ID from the server's answer, so the read does not depend on how the user referred to
  // the constraint.
  return ShowConstraint(s, ctx, {changed.ID});
}

}  // namespace trevok::ops
