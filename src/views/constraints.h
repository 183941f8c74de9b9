// The views of constraints: one constraint with the test cases that give evidence for it.
#pragma once

#include <string>
#include <vector>

#include "base/ref.h"
#include "views/summaries.h"

namespace trevok::ops {

// One test case that gives evidence for a constraint.
struct EvidenceView {
  TestCaseSummary Summary{};
  std::string LatestResult{};      // status of the latest recorded result
  std::string LatestAt{};          // when that result was executed
  std::vector<std::string> Via{};  // items through which it reaches the constraint; empty: linked directly
};
inline void to_json(Json& j, const EvidenceView& e) {
  to_json(j, e.Summary);
  if (!e.LatestResult.empty()) j["latest_result"] = e.LatestResult;
  if (!e.LatestAt.empty()) j["latest_at"] = e.LatestAt;
  if (!e.Via.empty()) j["via"] = e.Via;
}

struct ConstraintDetail {
  ConstraintSummary Summary{};
  std::string Description{};
  std::string Milestone{};
  std::vector<trevok::Ref> Capabilities{};  // capability ID and name
  std::vector<EvidenceView> TestCases{};
  std::vector<trevok::Ref> Documents{};
  std::vector<CommentView> Comments{};
};
inline void to_json(Json& j, const ConstraintDetail& d) {
  to_json(j, d.Summary);
  j["description"] = d.Description;
  if (!d.Milestone.empty()) j["milestone"] = d.Milestone;
  j["capabilities"] = jsonList(d.Capabilities);
  j["test_cases"] = jsonList(d.TestCases);
  j["documents"] = jsonList(d.Documents);
  j["comments"] = jsonList(d.Comments);
}

}  // namespace trevok::ops
