// The read tools, offered also in read-only mode, in the order the agent sees them. Each
// calls one operation with the call's session and answers with its view (a list wrapped
// in Items) and the family renderer's Markdown.
#include <memory>
#include <string>

#include "mcp/server.h"
#include "ops/campaigns.h"
#include "ops/constraints.h"
#include "ops/context.h"
#include "ops/defects.h"
#include "ops/export.h"
#include "ops/requirements.h"
#include "ops/session.h"
#include "ops/structure.h"
#include "ops/testcases.h"
#include "render/constraints.h"
#include "render/context.h"
#include "render/defects.h"
#include "render/requirements.h"
#include "render/structure.h"
#include "render/testcases.h"

namespace trevok::mcp {

namespace {

// Adapts the renderer to viewAnswer, which takes a plain function pointer with two parameters,
// while render::Structure also wants the format. A lambda in its place would not compile, because
// the view type is deduced from the pointer's type as well.
void structureMarkdown(std::ostream& out, const ops::StructureView& s) {
  render::Structure(out, output::Format::Markdown, s);
}

}  // namespace

// Call it once per server: a tool name used twice makes registration throw. The handlers capture
// nothing, and each call brings its own session, so calls running at the same time share no state
// through this table. A new tool takes its place in the agent's list from its position here.
void registerReadTools(Server& server, const Handlers& h) {
  // The input record has no fields, so the handler leaves it unnamed; what to brief on comes from
  // the session alone.
  readTool<NoInput>(server, h, "get_context", "Product briefing",
                    "One-shot briefing on the product: purpose, components and capabilities, constraints with "
                    "compliance, current sprint and active work, open defects by criticality, and the active testing "
                    "campaign. Call this once at the start of a task.",
                    viewSchema<ops::ContextView>(), [](const Ctx& ctx, ops::Session& s, const NoInput&) {
                      return viewAnswer(ops::Context(s, ctx), render::Context);
                    });

  // The filters travel as one record, so a new filter is added to the record's field list and the
  // operation, not here.
  readTool<ops::RequirementQuery>(
      server, h, "list_requirements", "List requirements and tasks",
      "List requirements and tasks with identifier, status and flags. Filters combine; all are optional.",
      itemsSchema<ops::RequirementSummary>(), [](const Ctx& ctx, ops::Session& s, const ops::RequirementQuery& q) {
        // The item type is deduced from both the list and the renderer, so the two must agree.
        // When the filters match nothing, the structured result is {"items": []}.
        return listAnswer(ops::ListRequirements(s, ctx, q), render::Requirements);
      });

  readTool<ops::RequirementRef>(
      server, h, "get_requirement", "Show a requirement or task",
      "One requirement or task by identifier (e.g. FR-12) or ID: description, definition of done, "
      "parent and children, linked capabilities, covering test cases, linked defects and comments. "
      "Read it before implementing the item.",
      viewSchema<ops::RequirementDetail>(), [](const Ctx& ctx, ops::Session& s, const ops::RequirementRef& in) {
        // A reference of spaces alone ends here with an error that "ref" is required, and
        // ShowRequirement is not called; "FR-12" passes through unchanged. The same pattern serves
        // the other get tools that take a reference.
        return viewAnswer(ops::ShowRequirement(s, ctx, {requireRef(in.Ref)}), render::Requirement);
      });

  readTool<ops::ConstraintQuery>(
      server, h, "list_constraints", "List constraints",
      "List constraints (architecture, security, UX rules the product must obey) with compliance state.",
      itemsSchema<ops::ConstraintSummary>(), [](const Ctx& ctx, ops::Session& s, const ops::ConstraintQuery& q) {
        // The schema given at registration describes one item; itemsSchema adds the wrapper around
        // it, matching what listAnswer builds.
        return listAnswer(ops::ListConstraints(s, ctx, q), render::Constraints);
      });

  readTool<ops::ConstraintRef>(
      server, h, "get_constraint", "Show a constraint",
      "One constraint by identifier (e.g. AC-42) or ID: description, compliance, linked capabilities "
      "and comments.",
      viewSchema<ops::ConstraintDetail>(), [](const Ctx& ctx, ops::Session& s, const ops::ConstraintRef& in) {
        // Errors from the operation are not caught here: addTool catches them and adds a hint for
        // a 401 or 403.
        return viewAnswer(ops::ShowConstraint(s, ctx, {requireRef(in.Ref)}), render::Constraint);
      });

  readTool<NoInput>(server, h, "get_structure", "Product structure", "The component → capability tree of the product.",
                    viewSchema<ops::StructureView>(), [](const Ctx& ctx, ops::Session& s, const NoInput&) {
                      // The only view in this table that needs the adapter above, as the other
                      // renderers fit viewAnswer directly.
                      return viewAnswer(ops::Structure(s, ctx), structureMarkdown);
                    });

  readTool<ops::SpecificationQuery>(
      server, h, "export_specification", "Export the specification",
      "The whole product specification as one Markdown document: components and capabilities, the current documents "
      "(listed with their file names and links; read their content with get_document), constraints and requirements "
      "grouped by category with identifiers, descriptions, definitions of done, capability and document links; tasks "
      "and draft documents too if asked for. The order is stable and the document has no timestamps, so it can be "
      "written to a spec file in the repository as is, and an unchanged product exports identically. The document is "
      "the text result; the structured result carries its size and SHA-256, to check whether a committed copy is "
      "current.",
      viewSchema<ops::SpecificationView>(), [](const Ctx& ctx, ops::Session& s, const ops::SpecificationQuery& q) {
        // The result is held by a shared pointer because the text is written after this handler
        // has returned. A reference to a local would dangle by then, and sharing avoids copying a
        // whole specification whenever the function object is copied.
        auto spec = std::make_shared<const ops::SpecificationResult>(ops::Specification(s, ctx, q));
        // viewAnswer does not fit, since it renders from the same view that it turns into JSON.
        // Here the structured part is View alone, while the Markdown is the ready Text, written
        // out unchanged so that it still matches the hash the agent compares.
        return Answer{Json(spec->View), [spec](std::ostream& out) { out << spec->Text; }};
      });

  // Uses the general reference record, whose help text mentions names and short IDs, since a
  // capability can be found by name.
  readTool<RefInput>(server, h, "get_capability", "Show a capability",
                     "One capability by name or ID: its component, linked requirements, constraints, test cases and "
                     "defects.",
                     viewSchema<ops::CapabilityDetail>(), [](const Ctx& ctx, ops::Session& s, const RefInput& in) {
                       return viewAnswer(ops::ShowCapability(s, ctx, {requireRef(in.ref)}), render::Capability);
                     });

  readTool<ops::DefectQuery>(
      server, h, "list_defects", "List defects",
      "List defects, most critical first. Defects are referenced by their identifier, e.g. DF-17.",
      itemsSchema<ops::DefectSummary>(), [](const Ctx& ctx, ops::Session& s, const ops::DefectQuery& q) {
        // The order, most critical first, is promised in the description but not made here: the
        // list is passed on as the operation returns it.
        return listAnswer(ops::ListDefects(s, ctx, q), render::Defects);
      });

  readTool<RefInput>(server, h, "get_defect", "Show a defect",
                     "One defect by identifier (DF-17) or ID: description, criticality, links to requirements and "
                     "test cases, comments.",
                     viewSchema<ops::DefectDetail>(), [](const Ctx& ctx, ops::Session& s, const RefInput& in) {
                       // The member is the lower-case ref of RefInput, unlike Ref in the
                       // operations' own records; the braces carry it over into the record that
                       // ShowDefect takes.
                       return viewAnswer(ops::ShowDefect(s, ctx, {requireRef(in.ref)}), render::Defect);
                     });

  readTool<ops::TestCaseQuery>(
      server, h, "list_test_cases", "List test cases", "List test cases with execution mode and test identifier.",
      itemsSchema<ops::TestCaseSummary>(), [](const Ctx& ctx, ops::Session& s, const ops::TestCaseQuery& q) {
        // The summary type in the schema must be the one the operation lists, because the
        // structured result is checked against that schema and a mismatch fails the call.
        return listAnswer(ops::ListTestCases(s, ctx, q), render::TestCases);
      });

  readTool<RefInput>(server, h, "get_test_case", "Show a test case",
                     "One test case by test identifier (e.g. the Go test name), short ID or ID: steps, covered "
                     "requirements, latest results and linked defects.",
                     viewSchema<ops::TestCaseDetail>(), [](const Ctx& ctx, ops::Session& s, const RefInput& in) {
                       // The reference may be a test name, a short ID or a full ID; it is handed
                       // over as given, and only a blank one is refused here.
                       return viewAnswer(ops::ShowTestCase(s, ctx, {requireRef(in.ref)}), render::TestCase);
                     });

  // An empty reference means the active campaign, so it is not checked.
  readTool<CampaignInput>(
      server, h, "campaign_status", "Testing campaign status",
      "The active (or named) testing campaign: verdict, result counts and results that need attention.",
      viewSchema<ops::CampaignStatusView>(), [](const Ctx& ctx, ops::Session& s, const CampaignInput& in) {
        // Adding requireRef here would turn the ordinary call without a reference into an error. A
        // reference of spaces alone is also passed on as it is, unlike in the get tools.
        return viewAnswer(ops::CampaignStatus(s, ctx, {in.ref}), render::Campaign);
      });

  // Stays last so that the document tools follow the others in the list. They are part of the read
  // set, so read-only mode offers them too.
  registerDocumentReadTools(server, h);
}

}  // namespace trevok::mcp
