// The product briefing: what the product is, its workflow and structure, its constraints,
// the current work, the open backlog's size, the most critical open defects and testing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "views/structure.h"
#include "views/summaries.h"
#include "views/testcases.h"

namespace trevok::ops {

// Gathers the product briefing into one value and turns it into JSON. ContextView holds the parts,
// and its to_json hands each to that part's own conversion, so a change to a nested view shows up
// here too. Keys appear in the order they are assigned, because Json is an ordered type.
struct ProductView {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  std::string WorkflowMode{};
  std::string EstimationMode{};
};
inline void to_json(Json& j, const ProductView& p) {
  j = Json::object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  j["description"] = p.Description;
  j["workflow_mode"] = p.WorkflowMode;
  j["estimation_mode"] = p.EstimationMode;
}

struct SprintView {
  std::string Name{};
  std::string StartDate{};
  std::string EndDate{};
};
inline void to_json(Json& j, const SprintView& s) {
  j = Json::object();
  j["name"] = s.Name;
  j["start_date"] = s.StartDate;
  j["end_date"] = s.EndDate;
}

struct BacklogCounts {
  int64_t OpenRequirements = 0;
  int64_t OpenTasks = 0;
  int64_t Coarse = 0;
};
inline void to_json(Json& j, const BacklogCounts& b) {
  j = Json::object();
  j["open_requirements"] = b.OpenRequirements;
  j["open_tasks"] = b.OpenTasks;
  j["coarse"] = b.Coarse;
}

struct ContextView {
  ProductView Product{};
  std::vector<std::string> Workflow{};
  StructureView Structure{};
  std::vector<ConstraintSummary> Constraints{};
  std::optional<SprintView> ActiveSprint{};
  std::vector<RequirementSummary> InProgress{};
  BacklogCounts Backlog{};
  std::vector<DefectSummary> OpenDefects{};
  std::optional<CampaignView> ActiveCampaign{};
};
// Lists are written even when empty, as [], so a reader can count on those keys; the two optional
// parts are the only keys that may be absent at this level.
inline void to_json(Json& j, const ContextView& c) {
  j = Json::object();
  j["product"] = c.Product;
  j["workflow"] = jsonList(c.Workflow);
  j["structure"] = c.Structure;
  j["constraints"] = jsonList(c.Constraints);
  // Without an active sprint the key is left out, not written as null; the dereference is valid
  // only behind this test.
  if (c.ActiveSprint) j["active_sprint"] = *c.ActiveSprint;
  j["in_progress"] = jsonList(c.InProgress);
  j["backlog"] = c.Backlog;
  j["open_defects"] = jsonList(c.OpenDefects);
  if (c.ActiveCampaign) j["active_campaign"] = *c.ActiveCampaign;
}

}  // namespace trevok::ops
