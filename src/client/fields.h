// The keys of each API record in order, with their omit rules: one list serves the JSON
// writing, the general reading and the on-demand reading (internal to the client library).
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "client/records.h"

namespace trevok::client::detail {

// The rule handed to the visitor with a key: Never keeps the key whatever the value, Empty lets it
// be left out when the value is empty.
enum class Omit { Never, Empty };

// Matches the exact type only. A const vector or a reference to one counts as no vector, so
// callers must strip qualifiers first.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
// Exact like IsVector, and it looks at the outermost type alone: an optional holding a vector is
// an optional here, not a vector.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Views a derived record as its base while keeping its constness, so that one field list can
// include another both when writing from a const record and when reading into a mutable one.
template <class Base, class R>
auto& asBase(R& r) {
  if constexpr (std::is_const_v<R>) {
    return static_cast<const Base&>(r);
  } else {
    return static_cast<Base&>(r);
  }
}

// The keys of each record in order, with their omit rules; one list serves reading and
// writing.
#define FIELDS(T)                                    \
  template <class R, class F>                        \
  requires std::is_same_v<std::remove_const_t<R>, T> \
  void fields(R& r, F& f)

// Shorthand for the third argument in the lists below. Unlike the FIELDS macro it is not removed
// at the end of the header, so the name stays visible in this namespace.
inline constexpr Omit E = Omit::Empty;

// Each list becomes a function template that calls the visitor f once per key, in the order
// written. R is deduced as const for a const record, so the same body gives f read-only or
// writable members. The visitor must accept calls with and without the omit rule.
FIELDS(ServerVersion) {
  f("version", r.Version);
  f("api_level", r.APILevel);
}

FIELDS(TokenRestriction) {
  f("scopes", r.Scopes);
  f("role_cap", r.RoleCap);
  f("products", r.Products);
}

// The token is the one key that may be missing; a user without one is written with no "token" key
// at all.
FIELDS(User) {
  f("id", r.ID);
  f("username", r.Username);
  f("email", r.Email);
  f("display_name", r.DisplayName);
  f("is_admin", r.IsAdmin);
  f("status", r.Status);
  f("token", r.Token, E);
}

FIELDS(Product) {
  f("id", r.ID);
  f("name", r.Name);
  f("description", r.Description);
  f("estimation_mode", r.EstimationMode);
  f("workflow_mode", r.WorkflowMode);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
}

FIELDS(Member) {
  f("user_id", r.UserID);
  f("username", r.Username);
  f("role", r.Role);
}

FIELDS(Category) {
  f("id", r.ID);
  f("entity_type", r.EntityType);
  f("name", r.Name);
  f("prefix", r.Prefix);
  f("position", r.Position);
}

FIELDS(Status) {
  f("id", r.ID);
  f("entity_type", r.EntityType);
  f("name", r.Name);
  f("position", r.Position);
  f("is_default", r.IsDefault);
  f("is_closed", r.IsClosed);
  f("is_active", r.IsActive);
}

FIELDS(Sprint) {
  f("id", r.ID);
  f("name", r.Name);
  f("status", r.Status);
  f("start_date", r.StartDate);
  f("end_date", r.EndDate);
}

FIELDS(Milestone) {
  f("id", r.ID);
  f("name", r.Name);
  f("type", r.Type);
  f("due_date", r.DueDate);
}

FIELDS(PyramidLevel) {
  f("id", r.ID);
  f("parent_id", r.ParentID);
  f("name", r.Name);
}

FIELDS(RuntimeEnvironment) {
  f("id", r.ID);
  f("name", r.Name);
}

// Just the identifier is certain to be written, so a reference can be as short as
// {"identifier":"..."}. Code that reads one must cope with the other three being absent.
FIELDS(DocumentRef) {
  f("id", r.ID, E);
  f("identifier", r.Identifier);
  f("title", r.Title, E);
  f("state", r.State, E);
}

// Unset links such as parent_id or sprint_id still keep their key; just the documents list
// disappears when it is empty.
FIELDS(Requirement) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("sequence_number", r.SequenceNumber);
  f("product_id", r.ProductID);
  f("kind", r.Kind);
  f("parent_id", r.ParentID);
  f("category_id", r.CategoryID);
  f("title", r.Title);
  f("description", r.Description);
  f("definition_of_done", r.DefinitionOfDone);
  f("status_id", r.StatusID);
  f("milestone_id", r.MilestoneID);
  f("sprint_id", r.SprintID);
  f("estimation", r.Estimation);
  f("priority", r.Priority);
  f("is_coarse", r.IsCoarse);
  f("is_active", r.IsActive);
  f("archived", r.Archived);
  f("archived_at", r.ArchivedAt);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
  f("documents", r.Documents, E);
}

// With nothing but a title set, the request body holds the title alone. The title has no omit
// rule, so an empty one is still sent.
FIELDS(RequirementCreate) {
  f("kind", r.Kind, E);
  f("parent_id", r.ParentID, E);
  f("category_id", r.CategoryID, E);
  f("title", r.Title);
  f("description", r.Description, E);
  f("definition_of_done", r.DefinitionOfDone, E);
  f("status_id", r.StatusID, E);
  f("priority", r.Priority, E);
  f("capability_ids", r.CapabilityIDs, E);
}

// Each key needs its omit rule: without it, a change of priority alone would also carry values for
// the fields the caller never touched.
FIELDS(RequirementPatch) {
  f("status_id", r.StatusID, E);
  f("is_active", r.IsActive, E);
  f("parent_id", r.ParentID, E);
  f("archived", r.Archived, E);
  f("priority", r.Priority, E);
}

// This and the two link records below are request bodies or rows with a single key, which is kept
// even when its value is empty.
FIELDS(Assignment) { f("user_id", r.UserID); }

FIELDS(CapabilityLink) { f("capability_id", r.CapabilityID); }

FIELDS(RequirementLink) { f("requirement_id", r.RequirementID); }

// The order is this record's own: category_id comes before sequence_number, the reverse of
// Requirement. Reordering the calls changes the order of the written keys.
FIELDS(Constraint) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("product_id", r.ProductID);
  f("category_id", r.CategoryID);
  f("sequence_number", r.SequenceNumber);
  f("title", r.Title);
  f("description", r.Description);
  f("compliance_state", r.ComplianceState);
  f("milestone_id", r.MilestoneID);
  f("priority", r.Priority);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
  f("documents", r.Documents, E);
}

FIELDS(ConstraintCreate) {
  f("category_id", r.CategoryID, E);
  f("title", r.Title);
  f("description", r.Description, E);
  f("compliance_state", r.ComplianceState, E);
}

// Has the keys of ConstraintCreate, but the title may be left out as well, since a change need not
// touch it.
FIELDS(ConstraintPatch) {
  f("category_id", r.CategoryID, E);
  f("title", r.Title, E);
  f("description", r.Description, E);
  f("compliance_state", r.ComplianceState, E);
}

FIELDS(LatestResult) {
  f("campaign_id", r.CampaignID);
  f("environment_name", r.EnvironmentName);
  f("status", r.Status);
  f("executed_at", r.ExecutedAt);
}

FIELDS(NamedRef) {
  f("id", r.ID);
  f("name", r.Name);
}

// Has no documents list, unlike Requirement and Constraint, and no omit rule, so a written defect
// shows the full set of keys.
FIELDS(Defect) {
  f("id", r.ID);
  f("product_id", r.ProductID);
  f("identifier", r.Identifier);
  f("sequence_number", r.SequenceNumber);
  f("title", r.Title);
  f("description", r.Description);
  f("criticality", r.Criticality);
  f("status_id", r.StatusID);
  f("milestone_id", r.MilestoneID);
  f("sprint_id", r.SprintID);
  f("environment_id", r.EnvironmentID);
  f("estimation", r.Estimation);
  f("priority", r.Priority);
  f("is_active", r.IsActive);
  f("archived", r.Archived);
  f("archived_at", r.ArchivedAt);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
}

// As with the other create records, the title is written in any case and the rest only when filled
// in.
FIELDS(DefectCreate) {
  f("title", r.Title);
  f("description", r.Description, E);
  f("criticality", r.Criticality, E);
  f("status_id", r.StatusID, E);
  f("environment_id", r.EnvironmentID, E);
  f("priority", r.Priority, E);
}

FIELDS(DefectPatch) {
  f("status_id", r.StatusID, E);
  f("archived", r.Archived, E);
  f("priority", r.Priority, E);
}

FIELDS(DefectLink) {
  f("id", r.ID);
  f("target_type", r.TargetType);
  f("target_id", r.TargetID);
}

FIELDS(Component) {
  f("id", r.ID);
  f("name", r.Name);
  f("description", r.Description);
  f("milestone_id", r.MilestoneID);
}

// The name may be omitted too, so the record also fits a partial change. An empty name is
// therefore left out rather than sent as an empty string.
FIELDS(ComponentWrite) {
  f("name", r.Name, E);
  f("description", r.Description, E);
}

FIELDS(Capability) {
  f("id", r.ID);
  f("component_id", r.ComponentID);
  f("name", r.Name);
  f("description", r.Description);
  f("milestone_id", r.MilestoneID);
}

// Follows ComponentWrite, with the owning component as a further optional key.
FIELDS(CapabilityWrite) {
  f("name", r.Name, E);
  f("description", r.Description, E);
  f("component_id", r.ComponentID, E);
}

FIELDS(Comment) {
  f("id", r.ID);
  f("user_id", r.UserID);
  f("body", r.Body);
  f("created_at", r.CreatedAt);
}

FIELDS(TestCase) {
  f("id", r.ID);
  f("component_id", r.ComponentID);
  f("capability_id", r.CapabilityID);
  f("title", r.Title);
  f("description", r.Description);
  f("execution_mode", r.ExecutionMode);
  f("test_identifier", r.TestIdentifier);
  f("pyramid_level_id", r.PyramidLevelID);
  f("documents", r.Documents, E);
}

// The keys of the base come first, then the two added here.
FIELDS(ConstraintTestCase) {
  // The cast is what selects the TestCase list: each list accepts exactly its own type, so passing
  // r unchanged would call this same function again without end. The TestCase list must also stay
  // above this one, so that the name lookup here finds it.
  fields(asBase<TestCase>(r), f);
  f("latest_result", r.LatestResult);
  f("via", r.Via);
}

// Two keys are written in any case, title and execution_mode, even if the caller left the mode
// empty.
FIELDS(TestCaseCreate) {
  f("title", r.Title);
  f("description", r.Description, E);
  f("execution_mode", r.ExecutionMode);
  f("test_identifier", r.TestIdentifier, E);
  f("capability_id", r.CapabilityID, E);
  f("component_id", r.ComponentID, E);
  f("pyramid_level_id", r.PyramidLevelID, E);
}

FIELDS(TestCasePatch) {
  f("component_id", r.ComponentID, E);
  f("capability_id", r.CapabilityID, E);
}

FIELDS(TestCaseRequirement) {
  f("requirement_id", r.RequirementID);
  f("link_type", r.LinkType);
}

FIELDS(CampaignResult) {
  f("id", r.ID);
  f("campaign_id", r.CampaignID);
  f("test_case_id", r.TestCaseID);
  f("test_title", r.TestTitle);
  f("environment_id", r.EnvironmentID);
  f("environment_name", r.EnvironmentName);
  f("status", r.Status);
  f("defect_id", r.DefectID);
  f("executed_at", r.ExecutedAt);
}

FIELDS(Campaign) {
  f("id", r.ID);
  f("name", r.Name);
  f("description", r.Description);
  f("status", r.Status);
  f("starts_at", r.StartsAt);
  f("ends_at", r.EndsAt);
  f("closed_at", r.ClosedAt);
}

FIELDS(CampaignProgress) {
  f("counts", r.Counts);
  f("verdict", r.Verdict);
}

// A result without output or duration shrinks to its identifier and status, which keeps a run with
// many results small.
FIELDS(TestRunResult) {
  f("test_identifier", r.TestIdentifier);
  f("status", r.Status);
  f("output", r.Output, E);
  f("duration_ms", r.DurationMS, E);
}

// The results key has no omit rule, so a run with no results still sends it.
FIELDS(TestRun) {
  f("source", r.Source);
  f("campaign_id", r.CampaignID, E);
  f("environment", r.Environment, E);
  f("revision", r.Revision, E);
  f("branch", r.Branch, E);
  f("dry_run", r.DryRun, E);
  f("results", r.Results);
}

// The first four keys are there for each outcome. The other six depend on what happened to the
// test, so a reader must take their absence as normal and not as an error.
FIELDS(TestRunOutcome) {
  f("test_identifier", r.TestIdentifier);
  f("reported", r.Reported);
  f("status", r.Status);
  f("outcome", r.Outcome);
  f("test_case_id", r.TestCaseID, E);
  f("result_id", r.ResultID, E);
  f("previous_status", r.PreviousStatus, E);
  f("defect_id", r.DefectID, E);
  f("defect_identifier", r.DefectIdentifier, E);
  f("defect", r.Defect, E);
}

// Here dry_run has no omit rule, unlike in TestRun, so the report states it either way.
FIELDS(TestRunReport) {
  f("recorded", r.Recorded);
  f("dry_run", r.DryRun);
  f("campaign", r.Campaign);
  f("environment", r.Environment);
  f("summary", r.Summary);
  f("results", r.Results);
}

// The body key is written even when the body is empty, as in a document listed without its text.
FIELDS(Document) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("product_id", r.ProductID);
  f("sequence_number", r.SequenceNumber);
  f("title", r.Title);
  f("body", r.Body);
  f("format", r.Format);
  f("state", r.State);
  f("superseded_by_id", r.SupersededByID);
  f("component_id", r.ComponentID);
  f("capability_id", r.CapabilityID);
  f("milestone_id", r.MilestoneID);
  f("revision", r.Revision);
  f("file_name", r.FileName);
  f("created_at", r.CreatedAt);
  f("updated_at", r.UpdatedAt);
}

FIELDS(DocumentCreate) {
  f("title", r.Title);
  f("body", r.Body, E);
  f("format", r.Format, E);
  f("state", r.State, E);
  f("superseded_by_id", r.SupersededByID, E);
  f("component_id", r.ComponentID, E);
  f("capability_id", r.CapabilityID, E);
  f("milestone_id", r.MilestoneID, E);
}

// Holds the keys of DocumentCreate in the same order, with the title made optional. A key added to
// one of the two usually belongs in the other. A patch with nothing set writes an empty object.
FIELDS(DocumentPatch) {
  f("title", r.Title, E);
  f("body", r.Body, E);
  f("format", r.Format, E);
  f("state", r.State, E);
  f("superseded_by_id", r.SupersededByID, E);
  f("component_id", r.ComponentID, E);
  f("capability_id", r.CapabilityID, E);
  f("milestone_id", r.MilestoneID, E);
}

// A revision carries title, format and body, but not the state or the component, capability and
// milestone of the document.
FIELDS(DocumentRevision) {
  f("revision", r.Revision);
  f("title", r.Title);
  f("format", r.Format);
  f("body", r.Body);
  f("user_id", r.UserID);
  f("created_at", r.CreatedAt);
}

// Both line numbers keep their key on each line, whatever its op.
FIELDS(DocumentDiffLine) {
  f("op", r.Op);
  f("text", r.Text);
  f("old", r.Old);
  f("new", r.New);
}

// Carries the same change in two forms, as unified text and as separate lines, next to flags for
// title and format.
FIELDS(DocumentDiff) {
  f("from", r.From);
  f("to", r.To);
  f("title_changed", r.TitleChanged);
  f("format_changed", r.FormatChanged);
  f("unified", r.Unified);
  f("lines", r.Lines);
}

// Client::DocumentLinks reads this one record for test cases, constraints and requirements alike.
// That is why test_identifier may be absent: an item without one simply lacks the key.
FIELDS(LinkedItem) {
  f("id", r.ID);
  f("identifier", r.Identifier);
  f("title", r.Title);
  f("test_identifier", r.TestIdentifier, E);
}

#undef FIELDS

}  // namespace trevok::client::detail
