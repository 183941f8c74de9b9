/*
 * Gathers the product briefing into one Markdown Doc and writes it in a single piece at the end.
 * Product facts come first, then structure, constraints, current work, open defects, testing and a
 * fixed list of follow-up commands. The tables use the header and row helpers of the other pages,
 * so their columns match those pages.
 */
#include "render/context.h"

#include "render/constraints.h"
#include "render/defects.h"
#include "render/render.h"
#include "render/requirements.h"
#include "render/structure.h"
#include "render/testcases.h"

namespace trevok::render {

void Context(std::ostream& out, const ops::ContextView& v) {
  Doc d;
  d.h(1, "Product: " + v.Product.Name);
  d.text(v.Product.Description);
  d.kv("Workflow mode", v.Product.WorkflowMode);
  d.kv("Estimation", v.Product.EstimationMode);
  std::string statuses;
  // The arrow goes before each status but the first, so "Open" and "Done" read "Open → Done". With
  // no statuses the text stays empty and kv leaves the line out.
  for (size_t i = 0; i < v.Workflow.size(); ++i) statuses += (i ? " \u2192 " : "") + v.Workflow[i];
  d.kv("Statuses (board order)", statuses);
  d.kv("Product ID", v.Product.ID);
  d.gap();

  d.h(2, "Structure (components \u2192 capabilities)");
  structureMD(d, v.Structure);
  d.h(2, "Constraints");
  d.table(constraintHeaders(), constraintRows(v.Constraints));

  d.h(2, "Current work");
  if (v.ActiveSprint) {
    const auto& s = *v.ActiveSprint;
    d.kv("Active sprint", s.Name + " (" + date(s.StartDate) + " \u2013 " + date(s.EndDate) + ")");
  }
  const auto& b = v.Backlog;
  d.kv("Open backlog", std::to_string(b.OpenRequirements) + " requirements, " + std::to_string(b.OpenTasks) +
                           " tasks (" + std::to_string(b.Coarse) + " need refinement)");
  d.gap();
  d.h(3, "In progress (active, not closed)");
  d.table(requirementHeaders(), requirementRows(v.InProgress));

  d.h(2, "Open defects");
  d.table(defectHeaders(), defectRows(v.OpenDefects));

  d.h(2, "Testing");
  if (v.ActiveCampaign) {
    d.kv("Active campaign", v.ActiveCampaign->Name);
    campaignKV(d, *v.ActiveCampaign);
    // Closes the bullet list that campaignKV leaves open, so the next heading follows a blank
    // line.
    d.gap();
  } else {
    d.text("No testing campaign is active.");
  }

  d.h(2, "Next steps");
  d.list({"`trevok req show <ID>` \u2014 full requirement with definition of done, tests and defects",
          "`trevok req list --open` / `trevok defect list --open` \u2014 the full lists",
          "`trevok constraint show <ID>`, `trevok capability show <name>`, `trevok test show <test identifier>`"});
  d.write(out);
}

}  // namespace trevok::render
