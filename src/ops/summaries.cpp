// Summaries of requirements, constraints, defects and test cases, built from server
// records with the session's memo, so that a list of N costs a fixed number of requests.
#include "ops/session.h"

namespace trevok::ops {

namespace {

// An empty ID and an unknown one both give an empty name, so a stale reference does not break a
// list.
std::string nameIn(const NameMap& names, const std::string& id) {
  if (id.empty()) return "";
  auto it = names.find(id);
  return it == names.end() ? "" : it->second;
}

}  // namespace

// For a single record. A caller with many should take requirementLookups once and pass it to the
// other overload, which then builds the sprint names at most once.
RequirementSummary Session::requirementSummary(const Ctx& ctx, client::Requirement r) {
  RequirementLookups names = requirementLookups(ctx);
  return requirementSummary(ctx, std::move(r), names);
}

Session::RequirementLookups Session::requirementLookups(const Ctx& ctx) {
  // A separate statement, so the statuses are read first and their error is the one reported if
  // both reads would fail.
  auto st = statuses(ctx);
  return RequirementLookups{st, categories(ctx)};
}

// The lookups are taken by reference because the sprint names are filled in here and reused for
// the next record.
RequirementSummary Session::requirementSummary(const Ctx& ctx, client::Requirement&& r, RequirementLookups& names) {
  const auto& st = names.Statuses;
  const auto& cats = names.Categories;
  RequirementSummary s;
  s.ID = std::move(r.ID);
  s.Identifier = std::move(r.Identifier);
  s.Kind = std::move(r.Kind);
  s.Title = std::move(r.Title);
  s.Priority = r.Priority;
  s.Active = r.IsActive;
  s.Coarse = r.IsCoarse;
  s.Archived = r.Archived;
  s.Estimation = std::move(r.Estimation);
  // CategoryID, StatusID and SprintID are not among the fields moved out above, so they can still
  // be read. An unknown category or status leaves its summary fields at their defaults.
  if (auto it = cats->find(r.CategoryID); it != cats->end()) s.Category = it->second.Name;
  if (auto it = st->find(r.StatusID); it != st->end()) {
    s.Status = it->second.Name;
    s.StatusClosed = it->second.IsClosed;
  }
  if (!r.SprintID.empty()) {
    // An unset optional means not read yet. A product without sprints gives an empty map that is
    // set, so it is not built again.
    if (!names.Sprints) names.Sprints = sprintNames(ctx);
    s.Sprint = nameIn(*names.Sprints, r.SprintID);
  }
  return s;
}

ConstraintSummary Session::constraintSummary(const Ctx& ctx, const client::Constraint& c) {
  auto cats = categories(ctx);
  ConstraintSummary s;
  s.ID = c.ID;
  s.Identifier = c.Identifier;
  s.Title = c.Title;
  s.Compliance = c.ComplianceState;
  s.Priority = c.Priority;
  if (auto it = cats->find(c.CategoryID); it != cats->end()) s.Category = it->second.Name;
  return s;
}

std::vector<DefectSummary> Session::defectSummaries(const Ctx& ctx, const std::vector<client::Defect>& defects) {
  auto st = statuses(ctx);
  // Built at the first defect that has an environment; a list without one never asks for
  // environments.
  std::optional<NameMap> envs;
  std::vector<DefectSummary> out;
  out.reserve(defects.size());
  for (const auto& d : defects) {
    DefectSummary s;
    s.ID = d.ID;
    s.Identifier = d.Identifier;
    s.Title = d.Title;
    s.Criticality = d.Criticality;
    s.Priority = d.Priority;
    s.Active = d.IsActive;
    s.Archived = d.Archived;
    if (auto it = st->find(d.StatusID); it != st->end()) {
      s.Status = it->second.Name;
      s.StatusClosed = it->second.IsClosed;
    }
    if (!d.EnvironmentID.empty()) {
      if (!envs) envs = environmentNames(ctx);
      s.Environment = nameIn(*envs, d.EnvironmentID);
    }
    out.push_back(std::move(s));
  }
  return out;
}

NameMap Session::defectIdentifiers(const Ctx& ctx) {
  NameMap ids;
  try {
    for (const auto& d : C->Defects(ctx, ProductID, "include")) ids[d.ID] = d.Identifier;
  } catch (const Error& e) {
    // A failed read yields an empty map, so callers can go on without identifiers. Cancellation is
    // the exception and must reach the caller, or a cancelled command would carry on.
    if (isCancelled(e)) throw;
    return {};
  }
  return ids;
}

std::vector<TestCaseSummary> Session::testCaseSummaries(const Ctx& ctx, std::vector<client::TestCase> cases) {
  std::vector<TestCaseSummary> out;
  // Returns before the three name maps are built, so an empty list causes no requests.
  if (cases.empty()) return out;
  NameMap comps = componentNames(ctx);
  NameMap caps = capabilityNames(ctx);
  NameMap levels = pyramidNames(ctx);
  out.reserve(cases.size());
  for (auto& t : cases) {
    TestCaseSummary s;
    // Has to come before the next line, which moves the ID away.
    s.ShortID = ShortID(t.ID);
    s.ID = std::move(t.ID);
    s.Title = std::move(t.Title);
    s.Mode = std::move(t.ExecutionMode);
    s.TestIdentifier = std::move(t.TestIdentifier);
    s.Component = nameIn(comps, t.ComponentID);
    s.Capability = nameIn(caps, t.CapabilityID);
    s.PyramidLevel = nameIn(levels, t.PyramidLevelID);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace trevok::ops
