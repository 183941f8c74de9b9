// Structure operations: the component -> capability tree, one capability with what is
// traced to it, and the writes. Writes resolve every reference before anything is sent
// and drop the cached lists they change, so the view they return is fresh.
#include "ops/structure.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/quote.h"
#include "client/client.h"
#include "ops/session.h"

namespace trevok::ops {

namespace {

CapabilityView capabilityView(const client::Capability& c) { return {c.ID, c.Name, c.Description}; }

}  // namespace

// Builds the tree in one pass over each cached list, keeping components and capabilities in list
// order.
StructureView Structure(Session& s, const Ctx& ctx) {
  auto components = s.components(ctx);
  auto capabilities = s.capabilities(ctx);
  StructureView out;
  std::map<std::string, size_t> position;
  for (const auto& c : *components) {
    // The size before the push is the index the component is about to get: 0 for the first, 1 for
    // the second. Indexes stay right while the vector grows, where pointers into it would not.
    position.emplace(c.ID, out.Components.size());
    out.Components.push_back(ComponentView{c.ID, c.Name, c.Description, {}});
  }
  for (const auto& cap : *capabilities) {
    // A capability whose component is not in the list is treated like one without a component, so
    // it still shows at product level instead of vanishing from the tree.
    auto it = cap.ComponentID.empty() ? position.end() : position.find(cap.ComponentID);
    if (it == position.end()) {
      out.ProductLevel.push_back(capabilityView(cap));
    } else {
      out.Components[it->second].Capabilities.push_back(capabilityView(cap));
    }
  }
  return out;
}

ComponentView componentView(Session& s, const Ctx& ctx, const std::string& componentID) {
  for (auto& c : Structure(s, ctx).Components) {
    // The tree is a temporary that lives as long as the loop, so the view can be moved out of it.
    if (c.ID == componentID) return std::move(c);
  }
  throw Error::notFound("component", componentID);
}

// Gathers one capability with everything traced to it. The reference goes through findCapability,
// so after a write the cached capabilities must be dropped before calling this.
CapabilityDetail ShowCapability(Session& s, const Ctx& ctx, const CapabilityRef& in) {
  client::Capability cap = s.findCapability(ctx, in.Ref);
  CapabilityDetail d;
  d.Capability = capabilityView(cap);
  if (!cap.ComponentID.empty()) {
    NameMap names = s.componentNames(ctx);
    // An ID that is not among the components leaves the name empty rather than failing the whole
    // view.
    if (auto it = names.find(cap.ComponentID); it != names.end()) d.Component = it->second;
  }
  // Each link leads to a request of its own for the requirement, so the cost grows with the number
  // of links. The statuses and categories for the summaries come from the memo.
  for (const auto& link : s.C->CapabilityRequirementLinks(ctx, s.ProductID, cap.ID)) {
    client::Requirement r;
    try {
      r = s.C->Requirement(ctx, s.ProductID, link.RequirementID);
    } catch (const Error& e) {
      if (client::IsNotFound(e)) continue;  // deleted since it was linked
      throw;
    }
    d.Requirements.push_back(s.requirementSummary(ctx, std::move(r)));
  }
  for (const auto& c : s.C->CapabilityConstraints(ctx, s.ProductID, cap.ID)) {
    d.Constraints.push_back(s.constraintSummary(ctx, c));
  }
  d.TestCases = s.testCaseSummaries(ctx, s.C->CapabilityTestCases(ctx, s.ProductID, cap.ID));
  d.Defects = s.defectSummaries(ctx, s.C->CapabilityDefects(ctx, s.ProductID, cap.ID));
  d.Comments = s.comments(ctx, "capability", cap.ID);
  return d;
}

ComponentView CreateComponent(Session& s, const Ctx& ctx, const NewComponent& in) {
  client::ComponentWrite w;
  w.Name = trim(in.Name);
  // Checked after trimming, so a name of blanks is refused before any request is sent.
  if (w.Name->empty()) throw Error("a name is required");
  w.Description = in.Description;
  client::Component made = s.C->CreateComponent(ctx, s.ProductID, w);
  // Without this, a component list read earlier in the session would lack the new entry and
  // componentView would throw not found.
  s.forget(memo::components);
  return componentView(s, ctx, made.ID);
}

ComponentView UpdateComponent(Session& s, const Ctx& ctx, const ComponentChange& in) {
  // Tests presence, not content: an empty description is a change, an absent one is not.
  if (!in.Name && !in.Description) throw Error("nothing to change: give a new name or description");
  client::ComponentWrite w;
  if (in.Name) {
    w.Name = trim(*in.Name);
    if (w.Name->empty()) throw Error("the name cannot be empty");
  }
  w.Description = in.Description;
  client::Component c = s.findComponent(ctx, in.Ref);
  s.C->UpdateComponent(ctx, s.ProductID, c.ID, w);
  // findComponent has just put the list with the old values into the memo, so the view below would
  // show those if it stayed.
  s.forget(memo::components);
  return componentView(s, ctx, c.ID);
}

Ref DeleteComponent(Session& s, const Ctx& ctx, const ComponentRef& in) {
  client::Component c = s.findComponent(ctx, in.Ref);
  s.C->DeleteComponent(ctx, s.ProductID, c.ID);
  // The server keeps the component's capabilities, now without a component.
  s.forget(memo::components);
  // The cached capabilities still carry the deleted component's ID.
  s.forget(memo::capabilities);
  // The name comes from the record read before the deletion.
  return Ref{c.ID, "", c.Name};
}

CapabilityDetail CreateCapability(Session& s, const Ctx& ctx, const NewCapability& in) {
  client::CapabilityWrite w;
  w.Name = trim(in.Name);
  if (w.Name->empty()) throw Error("a name is required");
  // A blank component leaves ComponentID unset, and the capability is created at product level.
  if (!trim(in.Component).empty()) w.ComponentID = s.findComponent(ctx, in.Component).ID;
  w.Description = in.Description;
  client::Capability made = s.C->CreateCapability(ctx, s.ProductID, w);
  // ShowCapability looks the new ID up in the capability list, which has to be read again to
  // contain it.
  s.forget(memo::capabilities);
  return ShowCapability(s, ctx, {made.ID});
}

CapabilityDetail UpdateCapability(Session& s, const Ctx& ctx, const CapabilityChange& in) {
  if (!in.Name && !in.Component && !in.Description) {
    throw Error("nothing to change: give a new name, component or description");
  }
  client::CapabilityWrite w;
  if (in.Name) {
    w.Name = trim(*in.Name);
    if (w.Name->empty()) throw Error("the name cannot be empty");
  }
  client::Capability cap = s.findCapability(ctx, in.Ref);
  if (in.Component) {
    // Three cases: an absent component leaves the field unset and the assignment as it is, a blank
    // one sends an empty ID to detach the capability, and any other text is resolved to an ID,
    // failing before the update if it names no component.
    w.ComponentID = trim(*in.Component).empty() ? std::string() : s.findComponent(ctx, *in.Component).ID;
  }
  w.Description = in.Description;
  s.C->UpdateCapability(ctx, s.ProductID, cap.ID, w);
  s.forget(memo::capabilities);
  return ShowCapability(s, ctx, {cap.ID});
}

Ref DeleteCapability(Session& s, const Ctx& ctx, const CapabilityRef& in) {
  client::Capability cap = s.findCapability(ctx, in.Ref);
  s.C->DeleteCapability(ctx, s.ProductID, cap.ID);
  s.forget(memo::capabilities);
  return Ref{cap.ID, "", cap.Name};
}

namespace {

// The flag selects between the requirement and the constraint calls, since the two kinds are
// linked through different requests with their IDs in different argument positions.
struct LinkTarget {
  bool requirement = false;
  std::string id;
};

// A requirement, else a constraint, by identifier; tasks are refused.
LinkTarget linkTarget(Session& s, const Ctx& ctx, const std::string& raw) {
  const std::string item = trim(raw);
  // Stricter than the finders: names and raw IDs are refused here. "FR 12" has no dash and fails
  // without a request.
  if (!IsIdentifier(item)) throw Error(quote(item) + " is not an identifier like FR-12 or AC-3");
  try {
    client::Requirement r = s.C->Requirement(ctx, s.ProductID, item);
    if (r.Kind == "task") {
      throw Error(r.Identifier + " is a task; only requirements and constraints link to capabilities");
    }
    return {true, r.ID};
  } catch (const Error& e) {
    // Only not found leads on to the constraint lookup. The task refusal thrown inside the try is
    // caught here too and has to be passed on, or a task would be looked up as a constraint.
    if (!client::IsNotFound(e)) throw;
  }
  try {
    return {false, s.C->Constraint(ctx, s.ProductID, item).ID};
  } catch (const Error& e) {
    if (client::IsNotFound(e)) throw Error::notFound("requirement or constraint", item);
    throw;
  }
}

}  // namespace

Linked<CapabilityDetail> LinkCapability(Session& s, const Ctx& ctx, const CapabilityLinks& in) {
  if (in.Items.empty()) throw Error("name at least one requirement or constraint, e.g. FR-12");
  client::Capability cap = s.findCapability(ctx, in.Capability);
  std::vector<LinkTarget> targets;
  // All items are resolved before the first write, so an unknown third item leaves the first two
  // unlinked as well. The targets keep the order of in.Items.
  for (const auto& item : in.Items) targets.push_back(linkTarget(s, ctx, item));
  Linked<CapabilityDetail> out;
  if (in.Unlink) {
    for (const auto& t : targets) {
      if (t.requirement) {
        s.C->UnlinkCapabilityRequirement(ctx, s.ProductID, cap.ID, t.id);
      } else {
        s.C->UnlinkConstraintCapability(ctx, s.ProductID, t.id, cap.ID);
      }
    }
    out.Item = ShowCapability(s, ctx, {cap.ID});
    return out;
  }
  // Items linked already are left as they are, so that a repeated call links the rest.
  std::set<std::string> before, done;
  // Tells whether a kind occurs among the targets, so that existing links are requested only for
  // the kinds named.
  auto has = [&](bool requirement) {
    return std::any_of(targets.begin(), targets.end(),
                       [&](const LinkTarget& t) { return t.requirement == requirement; });
  };
  if (has(true)) {
    for (const auto& l : s.C->CapabilityRequirementLinks(ctx, s.ProductID, cap.ID)) before.insert(l.RequirementID);
  }
  if (has(false)) {
    for (const auto& c : s.C->CapabilityConstraints(ctx, s.ProductID, cap.ID)) before.insert(c.ID);
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    const LinkTarget& t = targets[i];
    // Comes before the check for existing links, so an item named twice is neither sent twice nor
    // reported twice. For FR-1, FR-1, AC-3 with AC-3 linked already, one link is sent and AC-3
    // alone is reported.
    if (!done.insert(t.id).second) continue;  // named twice
    if (before.count(t.id)) {
      // Targets and items share their index, so the result names the item as the caller typed it,
      // not by its ID.
      out.AlreadyLinked.push_back(trim(in.Items[i]));
    } else if (t.requirement) {
      s.C->LinkCapabilityRequirement(ctx, s.ProductID, cap.ID, t.id);
    } else {
      s.C->LinkConstraintCapability(ctx, s.ProductID, t.id, cap.ID);
    }
  }
  out.Item = ShowCapability(s, ctx, {cap.ID});
  return out;
}

}  // namespace trevok::ops
