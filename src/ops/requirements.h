// Requirements and tasks: the detail view, the input records of the operations, and the
// result of a deletion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ref.h"
#include "ops/input.h"
#include "views/views.h"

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
void to_json(Json& j, const RequirementDetail& d);

struct RequirementQuery {
  std::string Kind{};
  std::string Status{};
  std::string Category{};
  std::string Sprint{};
  std::string Search{};
  bool Open = false;
  bool Active = false;
  bool Coarse = false;
  std::string Archived{};
  int64_t Limit = 0;
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const RequirementQuery& q);
void from_json(const Json& j, RequirementQuery& q);

struct NewBacklogItem {
  std::string Kind{};
  std::string Title{};
  std::string Category{};
  std::string Parent{};
  std::string Status{};
  std::string Description{};
  std::string DefinitionOfDone{};
  int64_t Priority = 0;
  std::vector<std::string> Capabilities{};
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const NewBacklogItem& n);
void from_json(const Json& j, NewBacklogItem& n);

// Absent parent or priority: unchanged.
struct BacklogItemChange {
  std::string Ref{};
  std::optional<std::string> Parent{};
  std::optional<int64_t> Priority{};
  std::string Kind{};  // not serialised: restricts the item's kind
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const BacklogItemChange& c);
void from_json(const Json& j, BacklogItemChange& c);

// Also the input of a defect's status change.
struct StatusChange {
  std::string Ref{};
  std::string Status{};
  std::string Kind{};  // not serialised: restricts the item's kind
  static const std::vector<InputField>& Fields();
  // A blank reference or status name is refused.
  void validate() const;
};
void to_json(Json& j, const StatusChange& c);
void from_json(const Json& j, StatusChange& c);

// A deleted requirement or task.
struct DeletedItem {
  trevok::Ref Item{};
  std::string Kind{};
};

// Fails unless the archived option is "", "include" or "only".
void checkArchived(const std::string& option);
// Fails on a negative priority.
void checkPriority(std::optional<int64_t> priority);

}  // namespace trevok::ops
