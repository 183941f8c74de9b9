// Test case synchronisation. Everything the new test cases refer to is resolved first, so
// that a bad reference writes nothing; then the missing test cases are created one after
// the other, each complete (created and linked) before the next.
#include "ops/sync.h"

#include <algorithm>

#include "client/client.h"
#include "ingest/ingest.h"
#include "ops/session.h"

namespace trevok::ops {

namespace {

using IdentifierSet = std::set<std::string, std::less<>>;

// The identifiers of a report's results, in report order.
std::vector<std::string> reportIdentifiers(const TestSync& in) {
  if (!in.Identifiers.empty()) throw Error("give test identifiers or a report, not both");
  const std::string style = in.IdentifierStyle.empty() ? "package" : in.IdentifierStyle;
  if (style != "package" && style != "name") throw Error("identifier_style must be \"package\" or \"name\"");
  ingest::ParseResult parsed;
  try {
    parsed = ingest::Parse(ingest::Buffer(in.Report), "auto", style);
  } catch (const Error& e) {
    throw Error::wrap(e, "read the report: ");
  }
  std::vector<std::string> ids;
  ids.reserve(parsed.Report.Results.size());
  for (auto& r : parsed.Report.Results) ids.push_back(std::move(r.Identifier));
  return ids;
}

// What the new test cases refer to, resolved.
struct Targets {
  std::string capabilityID;
  std::string componentID;
  std::string pyramidLevelID;
  std::string requirementID;
  std::vector<std::string> constraintIDs;  // in the order given
};

Targets resolve(Session& s, const Ctx& ctx, const TestSync& in) {
  Targets t;
  if (!in.Capability.empty()) t.capabilityID = s.findCapability(ctx, in.Capability).ID;
  if (!in.Component.empty()) t.componentID = s.findComponent(ctx, in.Component).ID;
  if (!in.PyramidLevel.empty()) {
    using T = client::PyramidLevel;
    t.pyramidLevelID = match<T>(
                           "pyramid level", in.PyramidLevel, *s.pyramidLevels(ctx), [](const T& l) { return l.ID; },
                           [](const T& l) { return l.Name; },
                           [](const T& l, const std::string& ref) { return equalFold(trim(l.Name), ref); })
                           .ID;
  }
  if (!in.Requirement.empty()) t.requirementID = s.requirement(ctx, in.Requirement, "requirement").ID;
  t.constraintIDs.reserve(in.Constraints.size());
  for (const auto& ref : in.Constraints) t.constraintIDs.push_back(s.constraint(ctx, ref).ID);
  return t;
}

// The run's top-level tests that no test case carries yet, in ascending byte order; counts
// the others in existing.
std::vector<std::string> missingTests(const std::vector<std::string>& ids, const IdentifierSet& carried,
                                      int64_t& existing) {
  IdentifierSet run;
  for (const auto& id : ids) run.insert(trim(id));
  IdentifierSet handled;
  std::vector<std::string> missing;
  for (const auto& raw : ids) {
    std::string id = trim(raw);
    if (id.empty() || handled.count(id) > 0 || isSubtest(id, run)) continue;
    handled.insert(id);
    if (carried.count(id) > 0) {
      ++existing;
    } else {
      missing.push_back(std::move(id));
    }
  }
  std::sort(missing.begin(), missing.end());
  return missing;
}

// Creates one test case and links it; link failures name the test and the reference.
// wrote is set once the server holds the new test case.
client::TestCase createOne(Session& s, const Ctx& ctx, const TestSync& in, const Targets& t, const std::string& id,
                           bool& wrote) {
  client::TestCaseCreate create;
  create.Title = testTitle(id);
  create.ExecutionMode = "automatic";
  create.TestIdentifier = id;
  create.CapabilityID = t.capabilityID;
  create.ComponentID = t.componentID;
  create.PyramidLevelID = t.pyramidLevelID;
  client::TestCase tc = s.C->CreateTestCase(ctx, s.ProductID, create);
  wrote = true;
  auto linkFailed = [&](const Error& e, const std::string& ref) {
    return Error::wrap(e, "test case " + id + " was created, but linking it to " + ref + " failed: ");
  };
  if (!t.requirementID.empty()) {
    try {
      s.C->LinkTestCaseRequirement(ctx, s.ProductID, tc.ID, t.requirementID);
    } catch (const Error& e) {
      throw linkFailed(e, in.Requirement);
    }
  }
  for (size_t i = 0; i < t.constraintIDs.size(); ++i) {
    try {
      s.C->LinkTestCaseConstraint(ctx, s.ProductID, tc.ID, t.constraintIDs[i]);
    } catch (const Error& e) {
      throw linkFailed(e, in.Constraints[i]);
    }
  }
  return tc;
}

}  // namespace

bool isSubtest(std::string_view identifier, const IdentifierSet& run) {
  for (auto slash = identifier.rfind('/'); slash != std::string_view::npos; slash = identifier.rfind('/')) {
    identifier = identifier.substr(0, slash);
    if (run.find(identifier) != run.end()) return true;
  }
  return false;
}

std::string testTitle(const std::string& identifier) {
  const auto dot = identifier.rfind('.');
  const auto slash = identifier.rfind('/');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && slash > dot)) return identifier;
  std::string pkg = identifier.substr(0, dot);
  if (auto cut = pkg.rfind('/'); cut != std::string::npos) pkg = pkg.substr(cut + 1);
  return identifier.substr(dot + 1) + " (" + pkg + ")";
}

SyncResult SyncTestCases(Session& s, const Ctx& ctx, const TestSync& in) {
  const std::vector<std::string> ids = trim(in.Report).empty() ? in.Identifiers : reportIdentifiers(in);
  if (ids.empty()) throw Error("the report contains no tests");
  const Targets targets = resolve(s, ctx, in);

  IdentifierSet carried;
  for (auto& tc : s.C->TestCases(ctx, s.ProductID, "")) {
    if (!tc.TestIdentifier.empty()) carried.insert(std::move(tc.TestIdentifier));
  }
  SyncResult result;
  result.DryRun = in.DryRun;
  const std::vector<std::string> missing = missingTests(ids, carried, result.Existing);
  result.Created.reserve(missing.size());

  bool wrote = false;
  for (const auto& id : missing) {
    if (in.DryRun) {
      TestCaseSummary would;
      would.Title = testTitle(id);
      would.Mode = "automatic";
      would.TestIdentifier = id;
      result.Created.push_back(std::move(would));
      continue;
    }
    try {
      client::TestCase tc = createOne(s, ctx, in, targets, id, wrote);
      result.Created.push_back(s.testCaseSummaries(ctx, {tc}).front());
    } catch (const Error& e) {
      // What was created stays on the server (this test case too, when only its links
      // failed): the caller gets what is complete along with the error.
      if (wrote) throw SyncError(e, std::move(result));
      throw;
    }
  }
  return result;
}

}  // namespace trevok::ops
