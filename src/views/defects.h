// The views of defects: one defect with its labelled links, and the result of archiving
// an item of any kind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "views/requirements.h"
#include "views/summaries.h"

namespace trevok::ops {

struct DefectDetail {
  DefectSummary Summary{};
  std::string Description{};
  std::string Milestone{};
  std::string Sprint{};
  std::vector<LinkView> Links{};  // in server order, each with a label
  std::vector<std::string> Assignees{};
  std::vector<CommentView> Comments{};
};
inline void to_json(Json& j, const DefectDetail& d) {
  to_json(j, d.Summary);
  j["description"] = d.Description;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  if (!d.Sprint.empty()) j["sprint"] = d.Sprint;
  j["links"] = jsonList(d.Links);
  j["assignees"] = jsonList(d.Assignees);
  j["comments"] = jsonList(d.Comments);
}

// Exactly one of the two is present.
struct ArchiveResult {
  std::optional<RequirementDetail> Requirement{};
  std::optional<DefectDetail> Defect{};
};
inline void to_json(Json& j, const ArchiveResult& r) {
  j = Json::object();
  if (r.Requirement) j["requirement"] = *r.Requirement;
  if (r.Defect) j["defect"] = *r.Defect;
}

}  // namespace trevok::ops
