// The briefing, gathered from the other operations. The session's memo serves the
// reference lists several steps need, so a briefing costs a fixed number of requests
// whatever the backlog's size.
#include "ops/context.h"

#include "ops/campaigns.h"
#include "ops/constraints.h"
#include "ops/defects.h"
#include "ops/requirements.h"
#include "ops/session.h"
#include "ops/structure.h"

namespace trevok::ops {

ContextView Context(Session& s, const Ctx& ctx) {
  ContextView v;
  client::Product p = s.Product(ctx);
  v.Product = ProductView{p.ID, p.Name, p.Description, p.WorkflowMode, p.EstimationMode};
  for (const auto& st : *s.workflow(ctx, "requirement")) v.Workflow.push_back(st.Name);
  v.Structure = Structure(s, ctx);
  v.Constraints = ListConstraints(s, ctx, {});
  for (const auto& sp : *s.sprints(ctx)) {
    if (sp.Status == "active") {
      v.ActiveSprint = SprintView{sp.Name, sp.StartDate, sp.EndDate};
      break;
    }
  }
  for (auto& r : ListRequirements(s, ctx, {.Open = true})) {
    if (r.Kind == "task") {
      ++v.Backlog.OpenTasks;
    } else {
      ++v.Backlog.OpenRequirements;
    }
    if (r.Coarse) ++v.Backlog.Coarse;
    if (r.Active) v.InProgress.push_back(std::move(r));
  }
  v.OpenDefects = ListDefects(s, ctx, {.Open = true, .Limit = 15});
  for (const auto& c : *s.campaigns(ctx)) {
    if (c.Status == "active") {
      v.ActiveCampaign = campaignView(s, ctx, c);
      break;
    }
  }
  return v;
}

}  // namespace trevok::ops
