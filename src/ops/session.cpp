/*
 * Loads one product's reference data on demand and turns the references a user types into records
 * or IDs. The list loaders go through cached, so a list once read is shared, read-only, from
 * memory until forget drops it. Finders by name run match over those lists, while requirements,
 * constraints and well-formed defect references go straight to the server. Test cases and defects
 * are not memoized here and are requested at each lookup. Server failures pass through unchanged,
 * except that a not-found answer is reworded with the kind of item and the reference.
 */
#include "ops/session.h"

#include <algorithm>
#include <limits>

#include "base/quote.h"
#include "base/text.h"

namespace trevok::ops {

std::string ShortID(const std::string& id) { return id.size() <= 8 ? id : id.substr(0, 8); }

// The first dash splits the text: in "FR-12" it sits at index 2, leaving the number "12". A second
// dash, as in "FR-1-2", ends up in the number and fails the digit test.
bool IsIdentifier(const std::string& text) {
  const std::string s = trim(text);
  // Explicit ASCII ranges, so the result does not depend on the locale as isalpha's would.
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto dash = s.find('-');
  // The index of the dash is also the prefix length: "ABCDEF-1" passes with 6, "ABCDEFG-1" fails
  // with 7. Refusing 0 here also guarantees that s[0] below exists.
  if (dash == std::string::npos || dash == 0 || dash > 6) return false;
  if (!alpha(s[0])) return false;
  for (size_t i = 1; i < dash; ++i) {
    if (!alpha(s[i]) && !digit(s[i])) return false;
  }
  const std::string number = s.substr(dash + 1);
  if (number.empty() || number.size() > 10 || number[0] == '0') return false;
  return std::all_of(number.begin(), number.end(), digit);
}

// The comparison is exact, so "Critical" with a capital ranks 4 like any unknown word.
int rank(const std::string& criticality) {
  if (criticality == "critical") return 0;
  if (criticality == "high") return 1;
  if (criticality == "medium") return 2;
  if (criticality == "low") return 3;
  return 4;
}

// The largest int64_t stands in for an unset priority, so an ascending sort gives 1, 2, 0 for the
// priorities 0, 2, 1.
int64_t priorityRank(int64_t priority) { return priority >= 1 ? priority : std::numeric_limits<int64_t>::max(); }

client::Product Session::Product(const Ctx& ctx) {
  {
    // The lock covers only the look at product_ and the copy, and is released before the request.
    // Two threads arriving together may therefore both ask the server; the later answer is the one
    // kept.
    std::lock_guard<std::mutex> lock(mu_);
    if (product_) return *product_;
  }
  client::Product p;
  try {
    p = C->Product(ctx, ProductID);
  } catch (const Error& e) {
    // Nothing has been stored at this point, so the next call asks the server again.
    throw Error::wrap(e, "product " + ProductID + ": ");
  }
  std::lock_guard<std::mutex> lock(mu_);
  product_ = p;
  return p;
}

Shared<std::map<std::string, client::Status>> Session::statuses(const Ctx& ctx) {
  // The loader calls workflow, which enters cached a second time. That works only because cached
  // runs loaders without holding mu_, which is not recursive.
  return cached(memo::statuses, [&] {
    // Through the workflows' memo, so that a workflow already read is not asked for again.
    std::map<std::string, client::Status> m;
    for (const char* type : {"requirement", "defect"}) {
      for (const auto& s : *workflow(ctx, type)) m[s.ID] = s;
    }
    return m;
  });
}

Shared<std::vector<client::Status>> Session::workflow(const Ctx& ctx, const std::string& entityType) {
  return cached(memo::workflow(entityType), [&] {
    auto list = C->Statuses(ctx, ProductID, entityType);
    // A stable sort keeps statuses with equal positions in the order the server gave them.
    std::stable_sort(list.begin(), list.end(),
                     [](const client::Status& a, const client::Status& b) { return a.Position < b.Position; });
    return list;
  });
}

Shared<std::map<std::string, client::Category>> Session::categories(const Ctx& ctx) {
  return cached(memo::categories, [&] {
    std::map<std::string, client::Category> m;
    // One map serves all three entity types; categoryID narrows it by EntityType afterwards.
    for (const char* type : {"requirement", "task", "constraint"}) {
      for (auto& c : C->Categories(ctx, ProductID, type)) m[c.ID] = c;
    }
    return m;
  });
}

Shared<NameMap> Session::usernames(const Ctx& ctx) {
  return cached(memo::members, [&] {
    NameMap m;
    for (const auto& member : C->Members(ctx, ProductID)) {
      // Members without a username are left out, so a lookup of their ID misses instead of
      // yielding an empty name.
      if (!member.Username.empty()) m[member.UserID] = member.Username;
    }
    return m;
  });
}

Shared<std::vector<client::Component>> Session::components(const Ctx& ctx) {
  return cached(memo::components, [&] { return C->Components(ctx, ProductID); });
}
Shared<std::vector<client::Capability>> Session::capabilities(const Ctx& ctx) {
  return cached(memo::capabilities, [&] { return C->Capabilities(ctx, ProductID); });
}
Shared<std::vector<client::RuntimeEnvironment>> Session::environments(const Ctx& ctx) {
  return cached(memo::environments, [&] { return C->RuntimeEnvironments(ctx, ProductID); });
}
Shared<std::vector<client::PyramidLevel>> Session::pyramidLevels(const Ctx& ctx) {
  return cached(memo::pyramid, [&] { return C->PyramidLevels(ctx, ProductID); });
}
Shared<std::vector<client::Sprint>> Session::sprints(const Ctx& ctx) {
  return cached(memo::sprints, [&] { return C->Sprints(ctx, ProductID); });
}
Shared<std::vector<client::Milestone>> Session::milestones(const Ctx& ctx) {
  return cached(memo::milestones, [&] { return C->Milestones(ctx, ProductID); });
}
Shared<std::vector<client::Campaign>> Session::campaigns(const Ctx& ctx) {
  return cached(memo::campaigns, [&] { return C->Campaigns(ctx, ProductID); });
}

namespace {

// Should an ID occur twice, the later item's name wins.
template <class T>
NameMap namesOf(const std::vector<T>& items) {
  NameMap m;
  for (const auto& item : items) m[item.ID] = item.Name;
  return m;
}

// Fits match's extra test: the whole name must be equal, in any case. Partial names do not count
// here.
template <class T>
bool nameFold(const T& item, const std::string& ref) {
  return equalFold(item.Name, ref);
}

}  // namespace

// These maps are copies, so they stay valid, but also unchanged, after forget drops the list they
// came from.
NameMap Session::componentNames(const Ctx& ctx) { return namesOf(*components(ctx)); }
NameMap Session::capabilityNames(const Ctx& ctx) { return namesOf(*capabilities(ctx)); }
NameMap Session::environmentNames(const Ctx& ctx) { return namesOf(*environments(ctx)); }
NameMap Session::pyramidNames(const Ctx& ctx) { return namesOf(*pyramidLevels(ctx)); }
NameMap Session::sprintNames(const Ctx& ctx) { return namesOf(*sprints(ctx)); }
NameMap Session::milestoneNames(const Ctx& ctx) { return namesOf(*milestones(ctx)); }

client::Component Session::findComponent(const Ctx& ctx, const std::string& ref) {
  using T = client::Component;
  return match<T>(
      "component", ref, *components(ctx), [](const T& c) { return c.ID; }, [](const T& c) { return c.Name; },
      nameFold<T>);
}

client::Capability Session::findCapability(const Ctx& ctx, const std::string& ref) {
  using T = client::Capability;
  return match<T>(
      "capability", ref, *capabilities(ctx), [](const T& c) { return c.ID; }, [](const T& c) { return c.Name; },
      nameFold<T>);
}

std::string Session::CampaignID(const Ctx& ctx, const std::string& ref) {
  using T = client::Campaign;
  return match<T>(
             "campaign", ref, *campaigns(ctx), [](const T& c) { return c.ID; }, [](const T& c) { return c.Name; },
             nameFold<T>)
      .ID;
}

client::TestCase Session::findTestCase(const Ctx& ctx, const std::string& ref) {
  using T = client::TestCase;
  return match<T>(
      "test case", ref, C->TestCases(ctx, ProductID, ""), [](const T& t) { return t.ID; },
      [](const T& t) { return ShortID(t.ID) + " " + t.Title; },
      [](const T& t, const std::string& r) { return !t.TestIdentifier.empty() && t.TestIdentifier == r; });
}

client::Defect Session::findDefect(const Ctx& ctx, const std::string& reference) {
  using T = client::Defect;
  const std::string ref = trim(reference);
  // "BUG-7" costs one request for one record. "3fa9c1" has no dash and is not 36 characters long,
  // so the whole list is read and match tries it as an ID prefix.
  if (IsIdentifier(ref) || ref.size() == 36) {
    try {
      return C->Defect(ctx, ProductID, ref);
    } catch (const Error& e) {
      if (client::IsNotFound(e)) throw Error::notFound("defect", ref);
      throw;
    }
  }
  // No extra test is given, so a title never selects a defect; it only appears in the label.
  return match<T>(
      "defect", ref, C->Defects(ctx, ProductID, "include"), [](const T& d) { return d.ID; },
      [](const T& d) { return d.Identifier + " " + d.Title; });
}

client::Requirement Session::requirement(const Ctx& ctx, const std::string& ref, const std::string& kind) {
  const std::string wanted = kind.empty() ? "requirement or task" : kind;
  client::Requirement r;
  try {
    r = C->Requirement(ctx, ProductID, trim(ref));
  } catch (const Error& e) {
    if (client::IsNotFound(e)) throw Error::notFound(wanted, ref);
    throw;
  }
  // A record of another kind counts as not found: asking for kind "task" with the reference of a
  // requirement reports that no such task exists. An empty kind accepts both.
  if (!kind.empty() && r.Kind != kind) throw Error::notFound(wanted, ref);
  return r;
}

client::Constraint Session::constraint(const Ctx& ctx, const std::string& ref) {
  try {
    return C->Constraint(ctx, ProductID, trim(ref));
  } catch (const Error& e) {
    // Only a not-found answer is reworded; the bare throw below passes other errors on with their
    // type intact.
    if (client::IsNotFound(e)) throw Error::notFound("constraint", ref);
    throw;
  }
}

std::string Session::categoryID(const Ctx& ctx, const std::string& ref, const std::vector<std::string>& entityTypes) {
  auto cats = categories(ctx);
  std::string known;
  // The map is ordered by ID, so if two allowed categories share a prefix or name, the one with
  // the lower ID is returned. The list of known ones is complete whenever the error is thrown,
  // since the loop has then visited them all.
  for (const auto& [id, c] : *cats) {
    if (std::find(entityTypes.begin(), entityTypes.end(), c.EntityType) == entityTypes.end()) continue;
    if (equalFold(c.Prefix, ref) || equalFold(c.Name, ref)) return id;
    if (!known.empty()) known += ", ";
    known += c.Prefix + " (" + c.Name + ")";
  }
  throw Error("unknown category " + quote(ref) + "; known: " + known);
}

std::string Session::statusID(const Ctx& ctx, const std::string& entityType, const std::string& name) {
  auto flow = workflow(ctx, entityType);
  std::string known;
  // Workflow order carries over to the error text, which lists the statuses as the workflow runs.
  for (const auto& s : *flow) {
    if (equalFold(s.Name, name)) return s.ID;
    if (!known.empty()) known += ", ";
    known += s.Name;
  }
  throw Error("unknown status " + quote(name) + "; known: " + known);
}

std::string Session::initialStatus(const Ctx& ctx, const std::string& entityType, const std::string& name) {
  const std::string wanted = trim(name);
  // A blank name returns before any request, whereas statusID would reject it as unknown.
  if (wanted.empty()) return "";
  return statusID(ctx, entityType, wanted);
}

std::string Session::sprintID(const Ctx& ctx, const std::string& ref) {
  const bool current = equalFold(ref, "current");
  for (const auto& s : *sprints(ctx)) {
    // The first hit in list order wins. The word "current", in any case, selects a sprint whose
    // status is "active", but a sprint of that name matches as well.
    if ((current && s.Status == "active") || s.ID == ref || equalFold(s.Name, ref)) return s.ID;
  }
  if (current) throw Error("no sprint is active");
  throw Error::notFound("sprint", ref);
}

}  // namespace trevok::ops
