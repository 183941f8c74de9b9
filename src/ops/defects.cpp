// Defect operations: listing most critical first, one defect with labelled links,
// reporting with links, priority and status changes, linking, archiving and deleting.
#include "ops/defects.h"

#include <algorithm>
#include <set>

#include "base/quote.h"
#include "ops/requirements.h"
#include "ops/session.h"

namespace trevok::ops {

// Filters run on the client in one pass over the fetched records, then the survivors are sorted,
// then cut to the limit. That order matters: cutting before the sort would drop critical defects
// merely because they came late in the list.
std::vector<DefectSummary> ListDefects(Session& s, const Ctx& ctx, const DefectQuery& q) {
  // A rank of 4 marks a word outside the four known criticalities. Rejecting it here keeps a
  // typing error from looking like an empty result.
  if (!q.Criticality.empty() && rank(q.Criticality) == 4) {
    throw Error("unknown criticality " + quote(q.Criticality) + " (want critical, high, medium or low)");
  }
  checkArchived(q.Archived);
  std::string wantStatus;
  // The name is resolved once to an ID, which the loop compares with each record. An empty
  // wantStatus means no status filter.
  if (!q.Status.empty()) wantStatus = s.statusID(ctx, "defect", q.Status);
  auto records = s.C->Defects(ctx, s.ProductID, q.Archived);
  auto summaries = s.defectSummaries(ctx, records);

  std::vector<DefectSummary> kept;
  for (size_t i = 0; i < records.size(); ++i) {
    // The loop relies on summaries having one entry per record in the same order, since the status
    // ID is read from the record and everything else from the summary.
    const DefectSummary& sum = summaries[i];
    if (q.Open && sum.StatusClosed) continue;
    if (!q.Criticality.empty() && sum.Criticality != q.Criticality) continue;
    if (!wantStatus.empty() && records[i].StatusID != wantStatus) continue;
    if (!q.Search.empty() && !containsFold(sum.Title, q.Search)) continue;
    kept.push_back(sum);
  }
  // Criticality decides first and priority only breaks ties, so a high defect of priority 1 still
  // follows every critical one. Defects equal in both keep the order they were fetched in.
  std::stable_sort(kept.begin(), kept.end(), [](const DefectSummary& a, const DefectSummary& b) {
    if (rank(a.Criticality) != rank(b.Criticality)) return rank(a.Criticality) < rank(b.Criticality);
    return priorityRank(a.Priority) < priorityRank(b.Priority);
  });
  // Zero or a negative limit returns everything. With 20 defects kept and a limit of 15, the last
  // 5 in sorted order go.
  if (q.Limit > 0 && q.Limit < static_cast<int64_t>(kept.size())) kept.resize(static_cast<size_t>(q.Limit));
  return kept;
}

namespace {

// A link's label: the target's name, identifier and title, or title; "(deleted)" for a
// requirement or test case that is gone.
std::string linkLabel(Session& s, const Ctx& ctx, const std::string& type, const std::string& targetID) {
  // A component or capability missing from the map gets an empty label, not the "(deleted)" used
  // for requirements and test cases.
  auto nameOf = [&](const NameMap& names) {
    auto it = names.find(targetID);
    return it == names.end() ? std::string() : it->second;
  };
  if (type == "component") return nameOf(s.componentNames(ctx));
  if (type == "capability") return nameOf(s.capabilityNames(ctx));
  // Other link types return before any request is made, so an unfamiliar type shows with a blank
  // label instead of failing the view.
  if (type != "test_case" && type != "requirement") return "";
  try {
    if (type == "test_case") return s.C->TestCase(ctx, s.ProductID, targetID).Title;
    client::Requirement r = s.C->Requirement(ctx, s.ProductID, targetID);
    // The trim removes the leading blank left when the requirement has no identifier.
    return trim(r.Identifier + " " + r.Title);
  } catch (const Error& e) {
    // Only a missing target is turned into a label. Any other failure is passed on and fails the
    // whole view.
    if (client::IsNotFound(e)) return "(deleted)";
    throw;
  }
}

}  // namespace

// The operations below that create or change a defect finish by calling this with its ID, so the
// view they return is read back after the write.
DefectDetail ShowDefect(Session& s, const Ctx& ctx, const DefectRef& in) {
  client::Defect found = s.findDefect(ctx, in.Ref);
  DefectDetail d;
  // The batch helper is used with a list of one, which keeps this summary built the same way as
  // those in the listing.
  d.Summary = s.defectSummaries(ctx, {found}).front();
  d.Description = found.Description;
  if (!found.MilestoneID.empty()) {
    NameMap names = s.milestoneNames(ctx);
    // An ID missing from the names leaves the milestone blank; the sprint below is treated alike.
    if (auto it = names.find(found.MilestoneID); it != names.end()) d.Milestone = it->second;
  }
  if (!found.SprintID.empty()) {
    NameMap names = s.sprintNames(ctx);
    if (auto it = names.find(found.SprintID); it != names.end()) d.Sprint = it->second;
  }
  for (const auto& link : s.C->DefectLinks(ctx, s.ProductID, found.ID)) {
    // Each link to a requirement or test case costs a request of its own for the label.
    d.Links.push_back(LinkView{link.TargetType, link.TargetID, linkLabel(s, ctx, link.TargetType, link.TargetID)});
  }
  d.Assignees = s.assignees(ctx, [&] { return s.C->DefectAssignees(ctx, s.ProductID, found.ID); });
  d.Comments = s.comments(ctx, "defect", found.ID);
  return d;
}

namespace {

// The items to link, each once, resolved before anything is sent.
std::vector<LinkView> defectTargets(Session& s, const Ctx& ctx, const std::vector<std::string>& requirements,
                                    const std::vector<std::string>& testCases,
                                    const std::vector<std::string>& components,
                                    const std::vector<std::string>& capabilities) {
  std::vector<LinkView> out;
  std::set<std::pair<std::string, std::string>> seen;
  auto add = [&](const std::string& type, const std::string& id, const std::string& label) {
    // Duplicates are judged by type and resolved ID, not by the text given, so a requirement named
    // once by identifier and once by ID gives one target. The first mention keeps its place and
    // label.
    if (seen.insert({type, id}).second) out.push_back(LinkView{type, id, label});
  };
  for (const auto& ref : requirements) {
    client::Requirement r = s.requirement(ctx, ref, "");
    add("requirement", r.ID, r.Identifier);
  }
  for (const auto& ref : testCases) {
    client::TestCase t = s.findTestCase(ctx, ref);
    add("test_case", t.ID, "test case " + ShortID(t.ID));
  }
  for (const auto& ref : components) {
    client::Component c = s.findComponent(ctx, ref);
    add("component", c.ID, "component " + c.Name);
  }
  for (const auto& ref : capabilities) {
    client::Capability c = s.findCapability(ctx, ref);
    add("capability", c.ID, "capability " + c.Name);
  }
  return out;
}

}  // namespace

// Everything that can be checked or resolved comes before the create request, because a defect
// once made is not removed when a later step fails.
DefectDetail CreateDefect(Session& s, const Ctx& ctx, const NewDefect& in) {
  client::DefectCreate create;
  create.Title = trim(in.Title);
  if (create.Title.empty()) throw Error("a title is required");
  checkPriority(in.Priority);
  create.Priority = in.Priority;
  // Trimming and lower-casing let " High " pass as "high". An empty value skips the check and is
  // sent empty.
  create.Criticality = lower(trim(in.Criticality));
  if (!create.Criticality.empty() && rank(create.Criticality) == 4) {
    throw Error("criticality must be one of critical, high, medium, low, not " + quote(in.Criticality));
  }
  create.StatusID = s.initialStatus(ctx, "defect", in.Status);
  std::vector<std::string> requirements, testCases;
  // The single references become lists of at most one entry, so that defectTargets can serve both
  // this operation and LinkDefect. A blank reference counts as not given.
  if (!trim(in.Requirement).empty()) requirements.push_back(in.Requirement);
  if (!trim(in.TestCase).empty()) testCases.push_back(in.TestCase);
  auto targets = defectTargets(s, ctx, requirements, testCases, in.Components, in.Capabilities);
  create.Description = in.Description;

  client::Defect made = s.C->CreateDefect(ctx, s.ProductID, create);
  for (const auto& t : targets) {
    try {
      s.C->AddDefectLink(ctx, s.ProductID, made.ID, t.Type, t.ID);
    } catch (const Error& e) {
      // The first failed link stops the loop: if the second of three fails, the first stays linked
      // and the third is not tried. The message carries the new identifier so that the caller can
      // add the links to this defect instead of creating it again.
      throw Error::wrap(e, "defect " + made.Identifier + " was created, but linking it to " + t.Label + " failed: ");
    }
  }
  return ShowDefect(s, ctx, {made.ID});
}

DefectDetail UpdateDefect(Session& s, const Ctx& ctx, const DefectChange& in) {
  if (trim(in.Ref).empty()) throw Error("a defect reference is required");
  // Only an absent priority counts as nothing to change. Zero is a present value and goes through,
  // as the way to remove the priority.
  if (!in.Priority) throw Error("nothing to change: give a priority");
  checkPriority(in.Priority);
  client::Defect d = s.findDefect(ctx, in.Ref);
  s.C->UpdateDefect(ctx, s.ProductID, d.ID, client::DefectPatch{.Priority = *in.Priority});
  return ShowDefect(s, ctx, {d.ID});
}

DefectDetail SetDefectStatus(Session& s, const Ctx& ctx, const StatusChange& change) {
  change.validate();
  client::Defect d = s.findDefect(ctx, change.Ref);
  // The name is looked up among the defect statuses, since the patch takes a status ID.
  std::string status = s.statusID(ctx, "defect", trim(change.Status));
  s.C->UpdateDefect(ctx, s.ProductID, d.ID, client::DefectPatch{.StatusID = status});
  return ShowDefect(s, ctx, {d.ID});
}

DefectDetail LinkDefect(Session& s, const Ctx& ctx, const DefectLinks& in) {
  if (in.empty()) throw Error("name a requirement, test case, component or capability");
  client::Defect d = s.findDefect(ctx, in.Defect);
  auto targets = defectTargets(s, ctx, in.Requirements, in.TestCases, in.Components, in.Capabilities);
  // Removing a link needs the link's own ID, while the caller names targets, so the existing links
  // are indexed by target first.
  std::map<std::pair<std::string, std::string>, std::string> linked;  // (type, target) -> link ID
  for (const auto& link : s.C->DefectLinks(ctx, s.ProductID, d.ID)) linked[{link.TargetType, link.TargetID}] = link.ID;

  if (in.Unlink) {
    // All targets are checked before the first removal, so one that is not linked stops the call
    // with every link still in place.
    for (const auto& t : targets) {
      if (!linked.count({t.Type, t.ID})) throw Error("defect " + d.Identifier + " is not linked to " + t.Label);
    }
    for (const auto& t : targets) s.C->RemoveDefectLink(ctx, s.ProductID, d.ID, linked[{t.Type, t.ID}]);
  } else {
    for (const auto& t : targets) {
      // Links already there are skipped, so a call that failed halfway can be repeated to add the
      // rest.
      if (!linked.count({t.Type, t.ID})) s.C->AddDefectLink(ctx, s.ProductID, d.ID, t.Type, t.ID);
    }
  }
  return ShowDefect(s, ctx, {d.ID});
}

DefectDetail SetDefectArchived(Session& s, const Ctx& ctx, const ArchiveChange& in) {
  if (trim(in.Ref).empty()) throw Error("a defect reference is required");
  client::Defect d = s.findDefect(ctx, in.Ref);
  // The same patch archives or brings back, depending on the flag.
  s.C->UpdateDefect(ctx, s.ProductID, d.ID, client::DefectPatch{.Archived = in.Archived});
  return ShowDefect(s, ctx, {d.ID});
}

// At most one of the two result fields is filled, which tells the caller what kind of item the
// reference turned out to be.
ArchiveResult SetArchived(Session& s, const Ctx& ctx, const ArchiveChange& in) {
  ArchiveResult result;
  try {
    result.Requirement = SetRequirementArchived(s, ctx, in);
    return result;
  } catch (const Error& e) {
    // Only "not found" leads on to the defect attempt. Any other error means the item may well be
    // a requirement or task, so it is reported as it is.
    if (!e.find<NotFoundError>()) throw;
  }
  try {
    result.Defect = SetDefectArchived(s, ctx, in);
  } catch (const Error& e) {
    // The defect step's own error would speak of a defect only, so it is replaced by one naming
    // all the kinds tried.
    if (e.find<NotFoundError>()) throw Error::notFound("requirement, task or defect", in.Ref);
    throw;
  }
  return result;
}

Ref DeleteDefect(Session& s, const Ctx& ctx, const DefectRef& in) {
  // The record is read before the deletion because the returned reference is built from it, and
  // afterwards there is nothing left to read.
  client::Defect d = s.findDefect(ctx, in.Ref);
  s.C->DeleteDefect(ctx, s.ProductID, d.ID);
  return Ref{d.ID, d.Identifier, d.Title};
}

}  // namespace trevok::ops
