// The write tools, offered unless the server is read-only, in the order the agent sees
// them: the backlog tools, then the structure, test and constraint tools, then the document
// tools (tools_documents.cpp). None deletes anything. Each calls its operation once and
// answers with the item as read back; the operations check their input.
#include <memory>
#include <sstream>
#include <string>

#include "mcp/server.h"
#include "ops/comments.h"
#include "ops/constraints.h"
#include "ops/defects.h"
#include "ops/items.h"
#include "ops/requirements.h"
#include "ops/session.h"
#include "ops/structure.h"
#include "ops/sync.h"
#include "ops/testcases.h"
#include "render/comments.h"
#include "render/constraints.h"
#include "render/defects.h"
#include "render/requirements.h"
#include "render/structure.h"
#include "render/testcases.h"

namespace trevok::mcp {

namespace {

// The archived item's page: a defect's or a requirement's.
void archivedMarkdown(std::ostream& out, const ops::ArchiveResult& r) {
  // The defect is looked at first and at most one page is written. A result that holds neither
  // item leaves the stream empty, without an error.
  if (r.Defect) {
    render::Defect(out, *r.Defect);
  } else if (r.Requirement) {
    render::Requirement(out, *r.Requirement);
  }
}

// A component as the structure tree holding only it.
void componentMarkdown(std::ostream& out, const ops::ComponentView& c) {
  // The braces build a view whose first member holds just this component and whose second stays
  // empty, so a single component is laid out by the same renderer as the whole tree. The format is
  // fixed to Markdown because the component tools below pass this function on as their text
  // renderer.
  render::Structure(out, output::Format::Markdown, ops::StructureView{{c}, {}});
}

// The synchronisation's count line and the new test cases, one per line.
void syncMarkdown(std::ostream& out, const ops::SyncResult& r) {
  // The count comes from Created in both modes, so a dry run must fill Created with the
  // candidates. With 2 entries in Created, 5 in Existing and DryRun set, the line reads "2 test
  // cases would be created, 5 already existed."
  out << r.Created.size() << " test cases " << (r.DryRun ? "would be created" : "created") << ", " << r.Existing
      << " already existed.\n";
  // An empty Created leaves just the count line above. In a dry run the same lines show what a
  // real run would add.
  for (const auto& t : r.Created) out << "- `" << t.TestIdentifier << "` " << t.Title << "\n";
}

}  // namespace

// The order of the calls here is the order of the tool list, so moving a block changes what the
// agent sees first. The handlers capture nothing: context, session and parsed input arrive as
// arguments on each call. The type given to viewSchema is written apart from the operation in the
// handler, so when an operation's result type changes, both have to be changed together.
void registerWriteTools(Server& server, const Handlers& h) {
  // The Effect argument is declared by hand and must fit what the operation does. In this file
  // Sets marks the two status tools and link_capability, Adds marks the tools that create
  // something, and Overwrites marks those that can replace or remove stored values.
  writeTool<ops::StatusChange>(
      server, h, "set_requirement_status", "Set requirement status",
      "Move a requirement or task to another workflow status by name, e.g. when starting or finishing work on it. "
      "Requires the developer role, and the item must be active: in kanban, in a column the product owner marked "
      "active; in scrum, planned into a sprint. Returns the updated item.",
      Effect::Sets, viewSchema<ops::RequirementDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::StatusChange& in) {
        return viewAnswer(ops::SetRequirementStatus(s, ctx, in), render::Requirement);
      });

  // One tool makes both kinds, and the input says which, with a task as the default. Both come
  // back as a RequirementDetail, so the renderer for requirements serves tasks too.
  writeTool<ops::NewBacklogItem>(
      server, h, "create_backlog_item", "Create a task or requirement",
      "Create a task (default) or requirement, e.g. to split a requirement into tasks via parent, optionally with a "
      "priority (1 is the highest). Requires the product owner role. Returns the new item with its identifier.",
      Effect::Adds, viewSchema<ops::RequirementDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::NewBacklogItem& in) {
        return viewAnswer(ops::CreateBacklogItem(s, ctx, in), render::Requirement);
      });

  // An omitted parent keeps the item where it is, while an empty one moves it to the top level.
  // The input type therefore has to keep absent and empty apart, and the handler passes it on
  // unchanged so that the difference reaches the operation.
  writeTool<ops::BacklogItemChange>(
      server, h, "update_backlog_item", "Update a task or requirement",
      "Move a requirement or task below another item (parent), or to the top level with an empty parent, or change "
      "its priority; omitted fields stay. A requirement's parent must be a requirement, and a move may not create a "
      "cycle. Requires the product owner role. Returns the updated item.",
      Effect::Overwrites, viewSchema<ops::RequirementDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::BacklogItemChange& in) {
        return viewAnswer(ops::UpdateBacklogItem(s, ctx, in), render::Requirement);
      });

  // The search for duplicates is put to the agent in the description, since the handler goes
  // straight to the creation. Dropping that sentence would drop the hint to call list_defects
  // first.
  writeTool<ops::NewDefect>(
      server, h, "create_defect", "Report a defect",
      "Report a bug found while working, optionally linked to the test case that reveals it, the requirement it "
      "violates and the components and capabilities it affects, optionally with a priority (1 is the highest). Check "
      "list_defects first to avoid duplicates. Requires the tester role. Returns the new defect.",
      Effect::Adds, viewSchema<ops::DefectDetail>(), [](const Ctx& ctx, ops::Session& s, const ops::NewDefect& in) {
        return viewAnswer(ops::CreateDefect(s, ctx, in), render::Defect);
      });

  // The input type is the same as for set_requirement_status. What makes this the defect tool is
  // the operation called in the handler, together with the schema and renderer for defects.
  writeTool<ops::StatusChange>(
      server, h, "set_defect_status", "Set defect status",
      "Move a defect to another workflow status by name, e.g. after fixing it. Requires the developer role, and the "
      "defect must be active. Returns the updated defect.",
      Effect::Sets, viewSchema<ops::DefectDetail>(), [](const Ctx& ctx, ops::Session& s, const ops::StatusChange& in) {
        return viewAnswer(ops::SetDefectStatus(s, ctx, in), render::Defect);
      });

  // Archiving and bringing back share this one tool, and the flag in the input gives the
  // direction. The effect is Overwrites, unlike the other status-like tools, which use Sets.
  writeTool<ops::ArchiveChange>(
      server, h, "set_archived", "Archive or unarchive an item",
      "Archive a requirement, task or defect in a closed status, hiding it from default lists, the board and sprint "
      "planning, or bring it back with archived false. A requirement or task is archived together with all items "
      "below it, which must be closed too. Archived items stay part of the product state; list tools show them with "
      "archived include or only. Requires the product owner role. Returns the updated item.",
      Effect::Overwrites, viewSchema<ops::ArchiveResult>(),
      [](const Ctx& ctx, ops::Session& s, const ops::ArchiveChange& in) {
        // The result can hold a defect or a requirement, so neither render function fits alone and
        // archivedMarkdown chooses between them.
        return viewAnswer(ops::SetArchived(s, ctx, in), archivedMarkdown);
      });

  // The type may be left out for an identifier such as FR-12, because AddComment then tries the
  // kinds that have identifiers. Test cases, capabilities and components are looked up only when
  // the type is given.
  writeTool<ops::NewComment>(
      server, h, "add_comment", "Add a comment",
      "Add a Markdown comment to a requirement, task, constraint, defect, test case, capability or component, e.g. "
      "to record a decision or a question. Requires the developer role (tester for defects and test cases).",
      Effect::Adds, viewSchema<ops::CommentResult>(), [](const Ctx& ctx, ops::Session& s, const ops::NewComment& in) {
        return viewAnswer(ops::AddComment(s, ctx, in), render::Comment);
      });

  // These two calls come last so that the structure, test, constraint and document tools follow
  // the backlog tools in the list.
  registerStructureWriteTools(server, h);
  registerDocumentWriteTools(server, h);
}

// The link and unlink tools come in pairs that share one input type and one operation. Each
// handler sets the direction itself before the call, so a new tool of this kind has to do the
// same.
void registerStructureWriteTools(Server& server, const Handlers& h) {
  writeTool<ops::NewComponent>(
      server, h, "create_component", "Create a component",
      "Create a component, a structural part of the product. Requires the product owner role. Returns the "
      "component.",
      Effect::Adds, viewSchema<ops::ComponentView>(), [](const Ctx& ctx, ops::Session& s, const ops::NewComponent& in) {
        // The operation yields a single ComponentView, which componentMarkdown wraps into a tree
        // of one, as update_component does below.
        return viewAnswer(ops::CreateComponent(s, ctx, in), componentMarkdown);
      });

  writeTool<ops::ComponentChange>(
      server, h, "update_component", "Update a component",
      "Rename a component or change its description; omitted fields stay. Requires the product owner role.",
      Effect::Overwrites, viewSchema<ops::ComponentView>(),
      [](const Ctx& ctx, ops::Session& s, const ops::ComponentChange& in) {
        return viewAnswer(ops::UpdateComponent(s, ctx, in), componentMarkdown);
      });

  // The component is optional: without one the capability sits at product level.
  writeTool<ops::NewCapability>(
      server, h, "create_capability", "Create a capability",
      "Create a capability (a testable feature area), under a component or at product level. Requires the product "
      "owner role.",
      Effect::Adds, viewSchema<ops::CapabilityDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::NewCapability& in) {
        return viewAnswer(ops::CreateCapability(s, ctx, in), render::Capability);
      });

  // As with a backlog item's parent, an empty component is a value of its own, meaning product
  // level, and differs from an omitted one, which changes nothing.
  writeTool<ops::CapabilityChange>(
      server, h, "update_capability", "Update a capability",
      "Rename a capability, move it to another component (empty component: product level) or change its "
      "description; omitted fields stay. Requires the product owner role.",
      Effect::Overwrites, viewSchema<ops::CapabilityDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::CapabilityChange& in) {
        return viewAnswer(ops::UpdateCapability(s, ctx, in), render::Capability);
      });

  writeTool<ops::CapabilityLinks>(
      server, h, "link_capability", "Link items to a capability",
      "Link requirements (FR-12) and constraints (AC-3) to a capability, for traceability. Tasks cannot be linked. "
      "Requires the product owner role. Returns the capability with everything traced to it.",
      Effect::Sets, viewSchema<ops::Linked<ops::CapabilityDetail>>(),
      [](const Ctx& ctx, ops::Session& s, const ops::CapabilityLinks& in) {
        // The input is const, so the direction is set on a copy.
        ops::CapabilityLinks links = in;
        // This replaces whatever value came in, so the name of the tool alone decides the
        // direction and a call to link_capability can never remove links.
        links.Unlink = false;
        // The operation returns the capability inside ops::Linked, which is why linkedAnswer is
        // used here and the schema names the wrapper, not the bare CapabilityDetail.
        return linkedAnswer(ops::LinkCapability(s, ctx, links), render::Capability);
      });

  // Same input and operation as link_capability, but the effect is Overwrites, since existing
  // links are taken away.
  writeTool<ops::CapabilityLinks>(
      server, h, "unlink_capability", "Unlink items from a capability",
      "Remove the links between a capability and requirements or constraints. Requires the product owner role.",
      Effect::Overwrites, viewSchema<ops::Linked<ops::CapabilityDetail>>(),
      [](const Ctx& ctx, ops::Session& s, const ops::CapabilityLinks& in) {
        ops::CapabilityLinks links = in;
        // Without this line the call could add the very links the agent asked to remove, as both
        // tools end in the same operation.
        links.Unlink = true;
        return linkedAnswer(ops::LinkCapability(s, ctx, links), render::Capability);
      });

  // Linking counts as Overwrites here, unlike link_capability, because naming a capability or
  // component replaces the one the test case had.
  writeTool<ops::TestCaseLinks>(
      server, h, "link_test_case", "Link a test case",
      "Link a test case to the requirement and/or the constraints it verifies, and/or set the capability or "
      "component it belongs to (replacing the current one). Requires the developer role. Returns the test case.",
      Effect::Overwrites, viewSchema<ops::Linked<ops::TestCaseDetail>>(),
      [](const Ctx& ctx, ops::Session& s, const ops::TestCaseLinks& in) {
        ops::TestCaseLinks links = in;
        // Set on the copy for the same reason as in link_capability: the tool, not the input,
        // gives the direction.
        links.Unlink = false;
        return linkedAnswer(ops::LinkTestCase(s, ctx, links), render::TestCase);
      });

  // A capability or component has to be named to be cleared, and it is cleared only if it is the
  // current one. Naming another one leaves the assignment as it is.
  writeTool<ops::TestCaseLinks>(
      server, h, "unlink_test_case", "Unlink a test case",
      "Remove a test case's link to a requirement or constraints, or clear its capability or component if it is the "
      "one named. Requires the developer role.",
      Effect::Overwrites, viewSchema<ops::Linked<ops::TestCaseDetail>>(),
      [](const Ctx& ctx, ops::Session& s, const ops::TestCaseLinks& in) {
        ops::TestCaseLinks links = in;
        links.Unlink = true;
        return linkedAnswer(ops::LinkTestCase(s, ctx, links), render::TestCase);
      });

  writeTool<ops::TestSync>(
      server, h, "sync_test_cases", "Create test cases from a test run",
      "Create an automatic test case for every test in a run that has none yet, from a test report (go test -json "
      "or -v output, JUnit XML) or a list of test identifiers. Subtests roll up into their parent. Optionally files "
      "the new test cases under a capability or component, gives them a pyramid level, and links them to a "
      "requirement and constraints. Use dry_run first to review. Requires the developer role.",
      Effect::Adds, viewSchema<ops::SyncResult>(), [](const Ctx& ctx, ops::Session& s, const ops::TestSync& in) {
        // Only SyncError is caught, because it carries the partial result. Other errors, such as
        // one for bad input, pass through unchanged.
        try {
          return viewAnswer(ops::SyncTestCases(s, ctx, in), syncMarkdown);
        } catch (const ops::SyncError& e) {
          // What was created before the failure comes first, and the failure ends the text.
          std::ostringstream done;
          // Partial has the same type as a full result, so the report of a broken run looks like
          // that of a finished one: the count line, then one line for each test case created.
          syncMarkdown(done, e.Partial);
          // The call still ends as an error, with the original one wrapped inside. Rethrowing it
          // bare would lose the list above, and the agent would not learn which test cases now
          // exist.
          throw Error::wrap(e, done.str());
        }
      });

  writeTool<ops::NewConstraint>(
      server, h, "create_constraint", "Create a constraint",
      "Create a constraint, a rule the product must keep following (architecture, security, UX). Requires the "
      "product owner role. Returns the constraint with its identifier.",
      Effect::Adds, viewSchema<ops::ConstraintDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::NewConstraint& in) {
        // The operation reads the new constraint back by its ID, so the answer shows the stored
        // state and not an echo of the input.
        return viewAnswer(ops::CreateConstraint(s, ctx, in), render::Constraint);
      });

  // Compliance may be written loosely, for example "Not Assessed", as the operation normalises it.
  // A call that changes no field is refused with an error.
  writeTool<ops::ConstraintChange>(
      server, h, "update_constraint", "Update a constraint",
      "Change a constraint, e.g. record after a check whether it is met or violated (compliance); omitted fields "
      "stay. Requires the product owner role.",
      Effect::Overwrites, viewSchema<ops::ConstraintDetail>(),
      [](const Ctx& ctx, ops::Session& s, const ops::ConstraintChange& in) {
        return viewAnswer(ops::UpdateConstraint(s, ctx, in), render::Constraint);
      });
}

}  // namespace trevok::mcp
