// Document operations: listing, one document with its links and comments, create, update
// and delete, links to requirements, constraints and test cases, revisions, diffs and
// restoring an earlier revision.
#include "ops/documents.h"

#include <map>
#include <set>
#include <utility>

#include "base/quote.h"
#include "ops/session.h"

namespace trevok::ops {

namespace {

DocumentSummary summary(const client::Document& d) {
  return {d.ID, d.Identifier, d.Title, d.Format, d.State, d.Revision, d.FileName, d.UpdatedAt};
}

// Gives 0 when the error carries no API response, so comparing with 404 or 403 is false for errors
// raised locally.
int apiStatus(const Error& e) {
  const APIError* a = findAPIError(e);
  return a ? a->StatusCode : 0;
}

std::string nameIn(const NameMap& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? std::string() : it->second;
}

// A name from a session name map; a map that fails to load gives no name.
template <class F>
std::string placementName(const std::string& id, F&& load) {
  // A document without this placement returns here, before the name map is loaded.
  if (id.empty()) return "";
  try {
    return nameIn(load(), id);
  } catch (const Error& e) {
    // Cancellation must end the whole operation, so it is not swallowed with the other failures.
    if (isCancelled(e)) throw;
    return "";
  }
}

// The resolved placement of a document: absent keeps a field, "" clears it.
struct Placement {
  // Each field holds an ID ready to send, never the reference the caller typed.
  std::optional<std::string> Component, Capability, Milestone;
};

// Resolves the references before the caller writes anything, so a wrong name stops the operation
// with the document untouched. A present but blank reference, such as "  ", trims to "" and so
// clears the field.
Placement placement(Session& s, const Ctx& ctx, const std::optional<std::string>& component,
                    const std::optional<std::string>& capability, const std::optional<std::string>& milestone) {
  Placement p;
  if (component) {
    std::string ref = trim(*component);
    p.Component = ref.empty() ? "" : s.findComponent(ctx, ref).ID;
  }
  if (capability) {
    std::string ref = trim(*capability);
    p.Capability = ref.empty() ? "" : s.findCapability(ctx, ref).ID;
  }
  if (milestone) {
    std::string ref = trim(*milestone);
    if (ref.empty()) {
      p.Milestone = "";
    } else {
      using M = client::Milestone;
      // Milestones are matched against the session's list by ID or by name, with letter case
      // ignored in names.
      p.Milestone =
          match<M>(
              "milestone", ref, *s.milestones(ctx), [](const M& m) { return m.ID; }, [](const M& m) { return m.Name; },
              [](const M& m, const std::string& r) { return equalFold(m.Name, r); })
              .ID;
    }
  }
  return p;
}

// A new document's fields are plain strings, so empty has to mean "not given" here. In an update
// the fields are already optional and empty means "clear".
std::optional<std::string> given(const std::string& v) {
  return v.empty() ? std::nullopt : std::optional<std::string>(v);
}

std::string showRef(const client::Document& d) { return d.Identifier.empty() ? d.ID : d.Identifier; }

}  // namespace

// The reference goes to the service as typed, apart from the trim. A 404 becomes a NotFoundError
// that names the reference; other errors pass unchanged.
client::Document findDocument(Session& s, const Ctx& ctx, const std::string& ref) {
  try {
    return s.C->Document(ctx, s.ProductID, trim(ref));
  } catch (const Error& e) {
    if (apiStatus(e) == 404) throw Error::notFound("document", ref);
    throw;
  }
}

std::vector<DocumentSummary> ListDocuments(Session& s, const Ctx& ctx, const DocumentQuery& q) {
  // State, format and search are applied by the service, so unlike the defect listing nothing is
  // filtered here.
  auto records = s.C->Documents(ctx, s.ProductID, q.State, q.Format, q.Search, false);
  std::vector<DocumentSummary> out;
  out.reserve(records.size());
  for (const auto& d : records) out.push_back(summary(d));
  return out;
}

namespace {

// The document itself is the only essential part. Names that cannot be loaded are left blank and
// lists the user may not read are left empty, but other failures in reading links or comments fail
// the view.
DocumentDetail detail(Session& s, const Ctx& ctx, const client::Document& d) {
  DocumentDetail out;
  out.Summary = summary(d);
  out.Body = d.Body;
  if (!d.SupersededByID.empty()) {
    try {
      // Only the identifier of the successor is wanted, so failing to fetch it leaves the field
      // blank unless the call was cancelled.
      out.SupersededBy = s.C->Document(ctx, s.ProductID, d.SupersededByID).Identifier;
    } catch (const Error& e) {
      if (isCancelled(e)) throw;
    }
  }
  out.Component = placementName(d.ComponentID, [&] { return s.componentNames(ctx); });
  out.Capability = placementName(d.CapabilityID, [&] { return s.capabilityNames(ctx); });
  out.Milestone = placementName(d.MilestoneID, [&] { return s.milestoneNames(ctx); });

  // Pairs each link kind with the list it fills, so one loop and one error rule serve all three.
  const std::pair<const char*, std::vector<Ref>*> kinds[] = {
      {"requirement", &out.Requirements}, {"constraint", &out.Constraints}, {"test_case", &out.TestCases}};
  for (const auto& [kind, list] : kinds) {
    try {
      for (const auto& item : s.C->DocumentLinks(ctx, s.ProductID, d.ID, kind)) {
        // Test cases can lack an identifier, in which case their test identifier takes its place.
        list->push_back({item.ID, item.Identifier.empty() ? item.TestIdentifier : item.Identifier, item.Title});
      }
    } catch (const Error& e) {
      // A 403 means this kind is closed to the user. The view goes on with an empty list for it,
      // and the remaining kinds are still read.
      if (apiStatus(e) != 403) throw;
      list->clear();
    }
  }
  try {
    out.Comments = s.comments(ctx, "document", d.ID);
  } catch (const Error& e) {
    if (apiStatus(e) != 403) throw;
  }
  return out;
}

// Used after a write to read the document again, so that the view shows the stored state and
// revision.
DocumentDetail showByID(Session& s, const Ctx& ctx, const std::string& id) {
  return detail(s, ctx, findDocument(s, ctx, id));
}

}  // namespace

DocumentDetail ShowDocument(Session& s, const Ctx& ctx, const DocumentRef& in) {
  return detail(s, ctx, findDocument(s, ctx, in.Ref));
}

DocumentDetail CreateDocument(Session& s, const Ctx& ctx, const NewDocument& in) {
  std::string title = trim(in.Title);
  if (title.empty()) throw Error("a title is required");
  // Runs ahead of the create request, so an unknown component, capability or milestone leaves no
  // half-placed document behind.
  Placement p = placement(s, ctx, given(in.Component), given(in.Capability), given(in.Milestone));
  client::DocumentCreate create;
  create.Title = title;
  create.Body = in.Body;
  create.Format = in.Format;
  create.State = in.State;
  create.SupersededByID = trim(in.SupersededBy);
  // The create record has plain strings, so absent and cleared both become "".
  create.ComponentID = p.Component.value_or("");
  create.CapabilityID = p.Capability.value_or("");
  create.MilestoneID = p.Milestone.value_or("");
  client::Document made = s.C->CreateDocument(ctx, s.ProductID, create);
  return showByID(s, ctx, made.ID);
}

DocumentDetail UpdateDocument(Session& s, const Ctx& ctx, const DocumentChange& in) {
  client::Document d = findDocument(s, ctx, in.Ref);
  Placement p = placement(s, ctx, in.Component, in.Capability, in.Milestone);
  client::DocumentPatch patch;
  patch.Title = in.Title;
  patch.Body = in.Body;
  patch.Format = in.Format;
  patch.State = in.State;
  // The optional is tested first because an absent value must stay absent in the patch, whereas ""
  // is sent as a value.
  if (in.SupersededBy) patch.SupersededByID = trim(*in.SupersededBy);
  // Passed on as optionals, so the difference between keeping a field and clearing it survives
  // into the patch.
  patch.ComponentID = p.Component;
  patch.CapabilityID = p.Capability;
  patch.MilestoneID = p.Milestone;
  s.C->UpdateDocument(ctx, s.ProductID, d.ID, patch);
  return showByID(s, ctx, d.ID);
}

DocumentSummary DeleteDocument(Session& s, const Ctx& ctx, const DocumentRef& in) {
  client::Document d = findDocument(s, ctx, in.Ref);
  s.C->DeleteDocument(ctx, s.ProductID, d.ID);
  // Built from the copy read before the deletion.
  return summary(d);
}

namespace {

struct Target {
  std::string Kind;
  std::string ID;
};

// Tries requirement, then constraint, then test case, and the first that exists wins. Text not
// shaped like an identifier goes straight to the test cases, which saves two requests bound to
// miss.
Target resolveItem(Session& s, const Ctx& ctx, const std::string& raw) {
  const std::string item = trim(raw);
  if (IsIdentifier(item)) {
    try {
      client::Requirement r = s.C->Requirement(ctx, s.ProductID, item);
      if (r.Kind == "task") {
        // This error is thrown inside the try block, so the handler below sees it too. It carries
        // no API status, apiStatus gives 0, and it is therefore rethrown instead of falling
        // through to the constraints.
        throw Error(r.Identifier + " is a task; documents link to requirements, constraints and test cases");
      }
      return {"requirement", r.ID};
    } catch (const Error& e) {
      if (apiStatus(e) != 404) throw;
    }
    try {
      return {"constraint", s.C->Constraint(ctx, s.ProductID, item).ID};
    } catch (const Error& e) {
      if (apiStatus(e) != 404) throw;
    }
  }
  try {
    return {"test_case", s.findTestCase(ctx, item).ID};
  } catch (const Error& e) {
    // The last attempt knows only test cases, so its error is replaced by one that lists all the
    // kinds tried.
    if (e.find<NotFoundError>()) throw Error::notFound("requirement, constraint or test case", item);
    throw;
  }
}

}  // namespace

Linked<DocumentDetail> LinkDocument(Session& s, const Ctx& ctx, const DocumentLinks& in) {
  if (in.Items.empty()) throw Error("name at least one requirement, constraint or test case, e.g. FR-12");
  client::Document d = findDocument(s, ctx, in.Document);
  std::vector<Target> targets;
  targets.reserve(in.Items.size());
  // All items are resolved before the first link is changed, so one bad reference fails the call
  // with nothing linked or unlinked. The order is kept: targets[i] belongs to in.Items[i].
  for (const auto& item : in.Items) targets.push_back(resolveItem(s, ctx, item));
  Linked<DocumentDetail> out;
  if (in.Unlink) {
    // The service removes a document link by kind and target ID, so no link IDs have to be fetched
    // first as they are for defects.
    for (const auto& t : targets) s.C->UnlinkDocument(ctx, s.ProductID, d.ID, t.Kind, t.ID);
    out.Item = showByID(s, ctx, d.ID);
    return out;
  }
  // Items linked already are left as they are, so that a repeated call links the rest.
  std::map<std::string, std::set<std::string>> before;  // by kind, of the kinds named
  for (const auto& t : targets) {
    // One request per kind is enough: five requirements and one constraint cost two.
    if (before.count(t.Kind)) continue;
    auto& ids = before[t.Kind];
    for (const auto& l : s.C->DocumentLinks(ctx, s.ProductID, d.ID, t.Kind)) ids.insert(l.ID);
  }
  std::set<std::pair<std::string, std::string>> done;
  for (size_t i = 0; i < targets.size(); ++i) {
    const Target& t = targets[i];
    // Compares resolved targets, so two spellings of one item count as a repeat. The item is then
    // neither linked again nor listed twice as already linked.
    if (!done.insert({t.Kind, t.ID}).second) continue;  // named twice
    if (before[t.Kind].count(t.ID)) {
      // Reports the caller's own wording, which is why the loop runs by index.
      out.AlreadyLinked.push_back(trim(in.Items[i]));
    } else {
      s.C->LinkDocument(ctx, s.ProductID, d.ID, t.Kind, t.ID);
    }
  }
  out.Item = showByID(s, ctx, d.ID);
  return out;
}

std::vector<RevisionView> DocumentRevisions(Session& s, const Ctx& ctx, const DocumentRef& in) {
  client::Document d = findDocument(s, ctx, in.Ref);
  auto revisions = s.C->DocumentRevisions(ctx, s.ProductID, d.ID);
  Shared<NameMap> names;
  try {
    names = s.usernames(ctx);
  } catch (const Error& e) {
    if (isCancelled(e)) throw;
    // Names are a convenience here, so failing to load them gives an empty map and the revisions
    // are still listed. The pointer must not stay null, since the loop reads through it.
    names = std::make_shared<const NameMap>();
  }
  std::vector<RevisionView> out;
  out.reserve(revisions.size());
  for (const auto& r : revisions) {
    std::string author;
    if (!r.UserID.empty()) {
      auto it = names->find(r.UserID);
      // An unknown author appears as "user:" and the first 8 characters of the ID. A revision
      // without a user keeps an empty author.
      author = it != names->end() ? it->second : "user:" + r.UserID.substr(0, 8);
    }
    out.push_back({r.Revision, r.Title, r.Format, author, r.CreatedAt});
  }
  return out;
}

DocumentDiffView DocumentDiff(Session& s, const Ctx& ctx, const DiffQuery& in) {
  client::Document d = findDocument(s, ctx, in.Ref);
  client::DocumentDiff diff;
  try {
    diff = s.C->DocumentDiff(ctx, s.ProductID, d.ID, in.From, in.To);
  } catch (const Error& e) {
    if (apiStatus(e) == 404) {
      // Negative revision numbers are shown as 0, so from 3 and to -1 reads "3 or 0".
      std::string ref = std::to_string(in.From > 0 ? in.From : 0) + " or " + std::to_string(in.To > 0 ? in.To : 0) +
                        " of " + showRef(d);
      // A new document has nothing to compare yet: the default asks for the revision before
      // the first, which reads as a wrong number unless said plainly.
      if (d.Revision <= 1) {
        // Tagged as a NotFoundError as well, so callers that test for that type treat both
        // messages alike.
        throw Error::tagged(showRef(d) + " has only one revision, so there is nothing to compare it with",
                            NotFoundError{"revision", ref});
      }
      throw Error::notFound("revision", ref);
    }
    throw;
  }
  return {d.Identifier, diff.From.Revision, diff.To.Revision, diff.TitleChanged, diff.FormatChanged, diff.Unified};
}

DocumentDetail RestoreDocument(Session& s, const Ctx& ctx, const RestoreRevision& in) {
  // Checked before any request, so a missing or negative number is not reported as an unknown
  // revision.
  if (in.Revision <= 0) throw Error("name the revision to restore");
  client::Document d = findDocument(s, ctx, in.Ref);
  try {
    s.C->RestoreDocument(ctx, s.ProductID, d.ID, in.Revision);
  } catch (const Error& e) {
    // The document was found just above, so a 404 here is put down to the revision.
    if (apiStatus(e) == 404) throw Error::notFound("revision", std::to_string(in.Revision) + " of " + showRef(d));
    throw;
  }
  return showByID(s, ctx, d.ID);
}

}  // namespace trevok::ops
