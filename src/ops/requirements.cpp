// Requirements and tasks: listing with filters, one item with everything traced to it,
// and the writes (create, move, status, archive, delete). Writes resolve every reference
// before anything is sent and return the item as read back afterwards.
#include "ops/requirements.h"

#include <algorithm>

#include "base/quote.h"
#include "client/client.h"
#include "ops/session.h"

namespace trevok::ops {

namespace {

// Whitespace alone counts as empty, so a blank reference fails before the session is asked to
// resolve it.
void requireRef(const std::string& ref) {
  if (trim(ref).empty()) throw Error("an item reference is required");
}

}  // namespace

// ---- operations ----

namespace {

// The list's filters by ID, the query checked first.
struct RequirementFilters {
  // An empty ID means that the query did not name that filter.
  std::string Category, Status, Sprint;
};

// The option checks come before the name lookups, so a misspelt option fails without any of them.
RequirementFilters requirementFilters(Session& s, const Ctx& ctx, const RequirementQuery& q) {
  checkArchived(q.Archived);
  // Compared exactly, so "Task" is refused here, while CreateBacklogItem trims and lower-cases its
  // kind first.
  if (!q.Kind.empty() && q.Kind != "requirement" && q.Kind != "task") {
    throw Error("unknown kind " + quote(q.Kind) + " (want requirement or task)");
  }
  RequirementFilters f;
  if (!q.Category.empty()) f.Category = s.categoryID(ctx, q.Category, {"requirement", "task"});
  // Tasks take their statuses from the "requirement" set too, so the entity name stays the same
  // whatever q.Kind is.
  if (!q.Status.empty()) f.Status = s.statusID(ctx, "requirement", q.Status);
  if (!q.Sprint.empty()) f.Sprint = s.sprintID(ctx, q.Sprint);
  return f;
}

// Applies the filters that are not part of the server request, then the limit. With Open and a
// Limit of 2, the items closed, open, open, open give the second and third, and the fourth is
// never summarised.
std::vector<RequirementSummary> requirementSummaries(Session& s, const Ctx& ctx, const RequirementQuery& q,
                                                     std::vector<client::Requirement> items) {
  std::vector<RequirementSummary> out;
  // The item count caps the reservation, so a huge Limit does not allocate for entries that can't
  // exist. A Limit of 0 or less means no limit.
  out.reserve(q.Limit > 0 ? std::min<size_t>(items.size(), static_cast<size_t>(q.Limit)) : items.size());
  std::optional<Session::RequirementLookups> names;  // read with the first item
  for (auto& r : items) {
    // The lookups are read once and reused for the remaining items; an empty list never asks for
    // them.
    if (!names) names = s.requirementLookups(ctx);
    // The item is moved from here, so the filters below must read the summary and not r.
    RequirementSummary sum = s.requirementSummary(ctx, std::move(r), *names);
    if (q.Open && sum.StatusClosed) continue;
    if (q.Active && !sum.Active) continue;
    if (q.Coarse && !sum.Coarse) continue;
    if (!q.Search.empty() && !containsFold(sum.Title, q.Search) && !containsFold(sum.Identifier, q.Search)) continue;
    out.push_back(std::move(sum));
    // Tested after the push, so only items that passed the filters count towards the limit.
    if (q.Limit > 0 && static_cast<int64_t>(out.size()) >= q.Limit) break;
  }
  return out;
}

}  // namespace

std::vector<RequirementSummary> ListRequirements(Session& s, const Ctx& ctx, const RequirementQuery& q) {
  const RequirementFilters f = requirementFilters(s, ctx, q);
  return requirementSummaries(s, ctx, q,
                              s.C->Requirements(ctx, s.ProductID, q.Kind, f.Category, f.Status, f.Sprint, q.Archived));
}

// Puts the view together from several requests, so its parts may reflect slightly different
// moments. Apart from a parent that is not found, an error from any of them ends the whole
// operation.
RequirementDetail ShowRequirement(Session& s, const Ctx& ctx, const RequirementRef& in) {
  const std::string& ref = in.Ref;
  client::Requirement r;
  try {
    r = s.C->Requirement(ctx, s.ProductID, ref);
  } catch (const Error& e) {
    // Only "not found" is reworded, naming the reference as the caller wrote it; other errors pass
    // through unchanged.
    if (client::IsNotFound(e)) throw Error::notFound("requirement or task", ref);
    throw;
  }
  RequirementDetail d;
  // The item is not moved here, unlike the children below, because the following lines still read
  // it.
  d.Summary = s.requirementSummary(ctx, r);
  for (const auto& doc : r.Documents) d.Documents.push_back(trevok::Ref{doc.ID, doc.Identifier, doc.Title});
  d.Description = r.Description;
  d.DefinitionOfDone = r.DefinitionOfDone;
  if (!r.MilestoneID.empty()) {
    NameMap names = s.milestoneNames(ctx);
    // A milestone ID without a known name leaves the field at its default instead of failing.
    if (auto it = names.find(r.MilestoneID); it != names.end()) d.Milestone = it->second;
  }
  if (!r.ParentID.empty()) {
    try {
      client::Requirement parent = s.C->Requirement(ctx, s.ProductID, r.ParentID);
      d.Parent = trevok::Ref{parent.ID, parent.Identifier, parent.Title};
    } catch (const Error& e) {
      if (!client::IsNotFound(e)) throw;  // a parent deleted meanwhile is left out
    }
  }
  for (auto& child : s.C->RequirementChildren(ctx, s.ProductID, r.ID)) {
    d.Children.push_back(s.requirementSummary(ctx, std::move(child)));
  }
  d.Assignees = s.assignees(ctx, [&] { return s.C->RequirementAssignees(ctx, s.ProductID, r.ID); });
  // Tasks have no capability links of their own, so for them these requests are skipped and
  // Capabilities and TestCases stay empty.
  if (r.Kind != "task") {
    auto links = s.C->RequirementCapabilityLinks(ctx, s.ProductID, r.ID);
    // The capability names are read only when there is a link to name.
    if (!links.empty()) {
      NameMap names = s.capabilityNames(ctx);
      for (const auto& l : links) {
        auto it = names.find(l.CapabilityID);
        // A link whose capability has no known name is kept, with its ID and an empty title.
        d.Capabilities.push_back(trevok::Ref{l.CapabilityID, "", it == names.end() ? "" : it->second});
      }
    }
    d.TestCases = s.testCaseSummaries(ctx, s.C->RequirementTestCases(ctx, s.ProductID, r.ID));
  }
  d.Defects = s.defectSummaries(ctx, s.C->RequirementDefects(ctx, s.ProductID, r.ID));
  d.Comments = s.comments(ctx, r.Kind == "task" ? "task" : "requirement", r.ID);
  return d;
}

RequirementDetail CreateBacklogItem(Session& s, const Ctx& ctx, const NewBacklogItem& item) {
  // " Task " becomes "task", and a blank kind falls back to "task" below.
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
  // A blank category leaves CategoryID untouched. A given one is looked up within the new item's
  // kind only, while the list filter searches both kinds.
  if (const std::string category = trim(item.Category); !category.empty()) {
    create.CategoryID = s.categoryID(ctx, category, {kind});
  }
  // Called even when no status is given, unlike the category lookup.
  create.StatusID = s.initialStatus(ctx, "requirement", item.Status);
  // No kind restriction is passed, so a task can be named as the parent as well as a requirement.
  if (!trim(item.Parent).empty()) create.ParentID = s.requirement(ctx, item.Parent, "").ID;
  if (!item.Capabilities.empty()) {
    // This throws before the create request below, so a refused task leaves nothing behind.
    if (kind == "task") {
      throw Error("only requirements are linked to capabilities; a task reaches them through its parent");
    }
    for (const auto& c : item.Capabilities) create.CapabilityIDs.push_back(s.findCapability(ctx, c).ID);
  }
  client::Requirement created = s.C->CreateRequirement(ctx, s.ProductID, create);
  return ShowRequirement(s, ctx, {created.ID});
}

RequirementDetail UpdateBacklogItem(Session& s, const Ctx& ctx, const BacklogItemChange& in) {
  requireRef(in.Ref);
  // This tests presence, not content: an empty parent or a priority of 0 is a change.
  if (!in.Parent && !in.Priority) throw Error("nothing to change: give a parent or a priority");
  checkPriority(in.Priority);
  client::Requirement item = s.requirement(ctx, in.Ref, in.Kind);
  client::RequirementPatch patch;
  // Three cases: an absent parent leaves the patch field unset, a blank one sends an empty ID that
  // moves the item to the top level, and "FR-3" sends that item's ID.
  if (in.Parent) patch.ParentID = trim(*in.Parent).empty() ? std::string() : s.requirement(ctx, *in.Parent, "").ID;
  patch.Priority = in.Priority;
  s.C->UpdateRequirement(ctx, s.ProductID, item.ID, patch);
  return ShowRequirement(s, ctx, {item.ID});
}

RequirementDetail SetRequirementStatus(Session& s, const Ctx& ctx, const StatusChange& in) {
  in.validate();
  client::Requirement item = s.requirement(ctx, in.Ref, in.Kind);
  client::RequirementPatch patch;
  // Trimmed here because validate() only checks that something is left after trimming and does not
  // change the record.
  patch.StatusID = s.statusID(ctx, "requirement", trim(in.Status));
  s.C->UpdateRequirement(ctx, s.ProductID, item.ID, patch);
  return ShowRequirement(s, ctx, {item.ID});
}

RequirementDetail SetRequirementArchived(Session& s, const Ctx& ctx, const ArchiveChange& in) {
  requireRef(in.Ref);
  client::Requirement item = s.requirement(ctx, in.Ref, in.Kind);
  client::RequirementPatch patch;
  patch.Archived = in.Archived;
  s.C->UpdateRequirement(ctx, s.ProductID, item.ID, patch);
  return ShowRequirement(s, ctx, {item.ID});
}

DeletedItem DeleteBacklogItem(Session& s, const Ctx& ctx, const BacklogItemDeletion& in) {
  // An empty value is accepted and passed on as it is, not replaced by "keep".
  if (!in.Children.empty() && in.Children != "keep" && in.Children != "delete") {
    throw Error("children must be keep or delete, not " + quote(in.Children));
  }
  // Read before the deletion, because the result needs the identifier, title and kind, and
  // afterwards there is no item to read back.
  client::Requirement item = s.requirement(ctx, in.Ref, in.Kind);
  s.C->DeleteRequirement(ctx, s.ProductID, item.ID, in.Children);
  return DeletedItem{trevok::Ref{item.ID, item.Identifier, item.Title}, item.Kind};
}

}  // namespace trevok::ops
