// Test case operations. The test case list is never cached: every operation that needs
// it reads it again, so links and places are always fresh.
#include "ops/testcases.h"

#include <set>

#include "base/quote.h"
#include "client/client.h"
#include "ops/campaigns.h"
#include "ops/session.h"

namespace trevok::ops {

// Filters are combined with AND and applied here in memory, after the whole product's list has
// been read. A component or capability that does not resolve fails the call before that list is
// requested.
std::vector<TestCaseSummary> ListTestCases(Session& s, const Ctx& ctx, const TestCaseQuery& q) {
  if (!q.Mode.empty() && q.Mode != "manual" && q.Mode != "automatic") {
    throw Error("unknown execution mode " + quote(q.Mode) + " (want manual or automatic)");
  }
  // Resolved IDs; an empty one means the filter was not given, and the loop then skips its check.
  std::string component, capability;
  if (!q.Component.empty()) {
    // The name is compared with the reference as given, untrimmed.
    using T = client::Component;
    component = match<T>(
                    "component", q.Component, *s.components(ctx), [](const T& c) { return c.ID; },
                    [](const T& c) { return c.Name; },
                    [&](const T& c, const std::string&) { return equalFold(c.Name, q.Component); })
                    .ID;
  }
  if (!q.Capability.empty()) capability = s.findCapability(ctx, q.Capability).ID;
  auto all = s.C->TestCases(ctx, s.ProductID, "");
  // The kept ones move to the front, in order.
  size_t kept = 0;
  for (auto& t : all) {
    // The limit counts matches, not test cases looked at, and zero or less means no limit. With
    // Limit 2 and matches at positions 1, 4 and 5, the loop stops on reaching position 5.
    if (q.Limit > 0 && static_cast<int64_t>(kept) >= q.Limit) break;
    if (!q.Mode.empty() && t.ExecutionMode != q.Mode) continue;
    if (!component.empty() && t.ComponentID != component) continue;
    if (!capability.empty() && t.CapabilityID != capability) continue;
    if (!q.Search.empty() && !containsFold(t.Title, q.Search) && !containsFold(t.TestIdentifier, q.Search)) continue;
    // kept never runs ahead of the element being read, so no unread test case is overwritten.
    // While nothing has been dropped both are the same element, and moving it onto itself could
    // empty its strings. If position 1 is dropped, position 2 moves into slot 1.
    if (&t != &all[kept]) all[kept] = std::move(t);
    ++kept;
  }
  // Cuts off moved-from leftovers, rejected test cases and those after the limit.
  all.resize(kept);
  return s.testCaseSummaries(ctx, std::move(all));
}

// Gathers the view through a series of separate requests. Only a failed document read and a
// requirement that is not found are tolerated; other errors end the call without a partial view.
TestCaseDetail ShowTestCase(Session& s, const Ctx& ctx, const TestCaseRef& in) {
  client::TestCase t = s.findTestCase(ctx, in.Ref);
  TestCaseDetail d;
  d.Summary = s.testCaseSummaries(ctx, {t}).front();
  d.Description = t.Description;
  try {
    for (const auto& doc : s.C->TestCase(ctx, s.ProductID, t.ID).Documents) {
      d.Documents.push_back(trevok::Ref{doc.ID, doc.Identifier, doc.Title});
    }
  } catch (const Error& e) {
    if (isCancelled(e)) throw;  // otherwise the page shows no documents
  }
  for (const auto& link : s.C->TestCaseRequirements(ctx, s.ProductID, t.ID)) {
    // Starts with the ID alone, so the link can still be listed when the requirement's text cannot
    // be read.
    CoverageRef cov{trevok::Ref{link.RequirementID, "", ""}, link.LinkType};
    try {
      client::Requirement r = s.C->Requirement(ctx, s.ProductID, link.RequirementID);
      cov.Ref = trevok::Ref{r.ID, r.Identifier, r.Title};
    } catch (const Error& e) {
      if (!client::IsNotFound(e)) throw;  // a deleted requirement is listed without its text
    }
    d.Requirements.push_back(std::move(cov));
  }
  for (const auto& c : s.C->TestCaseConstraints(ctx, s.ProductID, t.ID)) {
    d.Constraints.push_back(trevok::Ref{c.ID, c.Identifier, c.Title});
  }
  NameMap envs = s.environmentNames(ctx);
  for (const auto& id : s.C->TestCaseEnvironments(ctx, s.ProductID, t.ID)) {
    auto it = envs.find(id);
    // An unknown environment adds an empty name, keeping one entry per linked environment.
    d.Environments.push_back(it == envs.end() ? std::string() : it->second);
  }
  auto results = s.C->TestCaseResults(ctx, s.ProductID, t.ID);
  // The map holds pointers into the list behind campaignList, which therefore has to stay in scope
  // until the results are built.
  std::map<std::string, const client::Campaign*> campaigns;
  auto campaignList = s.campaigns(ctx);
  for (const auto& c : *campaignList) campaigns.emplace(c.ID, &c);
  NameMap defects = s.defectIdentifiers(ctx);
  for (const auto& r : results) {
    ResultView v;
    // A result whose campaign is not in the list is still shown, with campaign name and status
    // left empty.
    if (auto it = campaigns.find(r.CampaignID); it != campaigns.end()) {
      v.Campaign = it->second->Name;
      v.CampaignStatus = it->second->Status;
    }
    v.Environment = resultEnvironment(envs, r);
    v.Status = r.Status;
    v.DefectID = r.DefectID;
    if (auto it = defects.find(r.DefectID); it != defects.end()) v.Defect = it->second;
    v.ExecutedAt = r.ExecutedAt;
    d.Results.push_back(std::move(v));
  }
  d.Defects = s.defectSummaries(ctx, s.C->TestCaseDefects(ctx, s.ProductID, t.ID));
  d.Comments = s.comments(ctx, "test_case", t.ID);
  return d;
}

// Resolves and checks every reference before the first write. The writes are separate requests
// with no rollback, so a failure midway leaves the earlier ones in place.
Linked<TestCaseDetail> LinkTestCase(Session& s, const Ctx& ctx, const TestCaseLinks& in) {
  if (in.Requirement.empty() && in.Constraints.empty() && in.Capability.empty() && in.Component.empty()) {
    throw Error("name a requirement, constraint, capability or component");
  }
  client::TestCase t = s.findTestCase(ctx, in.TestCase);
  std::string requirement;
  if (!in.Requirement.empty()) requirement = s.requirement(ctx, in.Requirement, "requirement").ID;
  std::vector<std::string> constraints;
  for (const auto& ref : in.Constraints) constraints.push_back(s.constraint(ctx, ref).ID);
  client::TestCasePatch patch;
  if (!in.Capability.empty()) {
    client::Capability cap = s.findCapability(ctx, in.Capability);
    // Without this check, unlinking capability B from a test case filed under A would clear A.
    if (in.Unlink && t.CapabilityID != cap.ID) throw Error("test case is not linked to capability " + quote(cap.Name));
    // An unset patch field means no change, while a set but empty string clears the place.
    patch.CapabilityID = in.Unlink ? std::string() : cap.ID;
  }
  if (!in.Component.empty()) {
    client::Component comp = s.findComponent(ctx, in.Component);
    if (in.Unlink && t.ComponentID != comp.ID) throw Error("test case is not linked to component " + quote(comp.Name));
    patch.ComponentID = in.Unlink ? std::string() : comp.ID;
  }

  Linked<TestCaseDetail> out;
  if (in.Unlink) {
    if (!requirement.empty()) s.C->UnlinkTestCaseRequirement(ctx, s.ProductID, t.ID, requirement);
    for (const auto& id : constraints) s.C->UnlinkTestCaseConstraint(ctx, s.ProductID, t.ID, id);
  } else {
    // Links there already are left as they are, so that a repeated call links the rest.
    if (!requirement.empty()) {
      bool linked = false;
      for (const auto& l : s.C->TestCaseRequirements(ctx, s.ProductID, t.ID)) linked |= l.RequirementID == requirement;
      if (linked) {
        out.AlreadyLinked.push_back(trim(in.Requirement));
      } else {
        s.C->LinkTestCaseRequirement(ctx, s.ProductID, t.ID, requirement);
      }
    }
    std::set<std::string> before, done;
    if (!constraints.empty()) {
      for (const auto& c : s.C->TestCaseConstraints(ctx, s.ProductID, t.ID)) before.insert(c.ID);
    }
    // Goes by index because constraints[i] is the resolved ID of in.Constraints[i]. Given SC-1,
    // SC-2, SC-1 with SC-2 linked before, it links SC-1, reports SC-2 and skips the last. Repeats
    // are found by ID, so different spellings of one constraint count once.
    for (size_t i = 0; i < constraints.size(); ++i) {
      if (!done.insert(constraints[i]).second) continue;  // named twice
      if (before.count(constraints[i])) {
        out.AlreadyLinked.push_back(trim(in.Constraints[i]));
      } else {
        s.C->LinkTestCaseConstraint(ctx, s.ProductID, t.ID, constraints[i]);
      }
    }
  }
  // Tests whether a field is set, not whether its text is non-empty, so clearing a place is sent
  // too.
  if (patch.CapabilityID || patch.ComponentID) s.C->UpdateTestCase(ctx, s.ProductID, t.ID, patch);
  // Reads the test case again, since t still holds the state from before the writes.
  out.Item = ShowTestCase(s, ctx, {t.ID});
  return out;
}

}  // namespace trevok::ops
