// The views of requirements and tasks: one item with everything traced to it, and the
// result of a deletion.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/ref.h"
#include "views/summaries.h"

namespace trevok::ops {

struct RequirementDetail {
  RequirementSummary Summary{};
  std::string Description{};
  std::string DefinitionOfDone{};
  std::string Milestone{};
  std::optional<trevok::Ref> Parent{};
  std::vector<RequirementSummary> Children{};
  std::vector<std::string> Assignees{};
  std::vector<trevok::Ref> Capabilities{};
  std::vector<TestCaseSummary> TestCases{};
  std::vector<DefectSummary> Defects{};
  std::vector<trevok::Ref> Documents{};
  std::vector<CommentView> Comments{};
};
inline void to_json(Json& j, const RequirementDetail& d) {
  j = Json(d.Summary);
  j["description"] = d.Description;
  if (!d.DefinitionOfDone.empty()) j["definition_of_done"] = d.DefinitionOfDone;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  if (d.Parent) j["parent"] = *d.Parent;
  j["children"] = jsonList(d.Children);
  j["assignees"] = jsonList(d.Assignees);
  j["capabilities"] = jsonList(d.Capabilities);
  j["test_cases"] = jsonList(d.TestCases);
  j["defects"] = jsonList(d.Defects);
  j["documents"] = jsonList(d.Documents);
  j["comments"] = jsonList(d.Comments);
}

// A deleted requirement or task.
struct DeletedItem {
  trevok::Ref Item{};
  std::string Kind{};
};

}  // namespace trevok::ops
