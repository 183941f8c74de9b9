// Defects: the product's bugs and issues. The view of one defect with its labelled links,
// the input records of listing, reporting, linking and archiving (also the tools' inputs),
// and the result of archiving an item of any kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/requirements.h"
#include "ops/input.h"
#include "views/views.h"

namespace trevok::ops {

// The criticalities in severity order.
inline const std::vector<std::string>& criticalities() {
  static const std::vector<std::string> all{"critical", "high", "medium", "low"};
  return all;
}

struct DefectDetail {
  DefectSummary Summary{};
  std::string Description{};
  std::string Milestone{};
  std::string Sprint{};
  std::vector<LinkView> Links{};  // in server order, each with a label
  std::vector<std::string> Assignees{};
  std::vector<CommentView> Comments{};
};
void to_json(Json& j, const DefectDetail& d);

struct DefectQuery {
  bool Open = false;        // "only defects whose status is not a closed one"
  std::string Criticality{};  // "critical, high, medium or low"
  std::string Status{};       // "status name (case-insensitive)"
  std::string Search{};       // "case-insensitive text in title"
  std::string Archived{};     // "include or only to list archived defects too or only them; by default they are left out"
  int64_t Limit = 0;        // "return at most this many items; 0 for all"
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const DefectQuery& q);
void from_json(const Json& j, DefectQuery& q);

struct NewDefect {
  std::string Title{};        // "short summary of the bug"
  std::string Description{};  // "Markdown description: steps to reproduce, expected and actual behaviour"
  std::string Criticality{};  // "critical, high, medium (default) or low"
  std::string Status{};       // "initial status name; omit for the default"
  std::string TestCase{};     // "test case that reveals the defect: test identifier, short ID or ID"
  std::string Requirement{};  // "requirement or task the defect violates, e.g. FR-12"
  int64_t Priority = 0;     // "priority: 1 is the highest, higher numbers come later; omit or 0 for none"
  std::vector<std::string> Components{};    // "components (name or ID) the defect affects"
  std::vector<std::string> Capabilities{};  // "capabilities (name or ID) the defect affects"
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const NewDefect& n);
void from_json(const Json& j, NewDefect& n);

// What to link a defect to, or unlink it from.
struct DefectLinks {
  std::string Defect{};                     // "the defect, e.g. DF-17"
  std::vector<std::string> Requirements{};  // "requirements or tasks, e.g. FR-12"
  std::vector<std::string> TestCases{};     // "test cases: test identifier, short ID or ID"
  std::vector<std::string> Components{};    // "components (name or ID)"
  std::vector<std::string> Capabilities{};  // "capabilities (name or ID)"
  bool Unlink = false;                    // not serialised: remove the links instead
  static const std::vector<InputField>& Fields();
  bool empty() const {
    return Requirements.empty() && TestCases.empty() && Components.empty() && Capabilities.empty();
  }
};
void to_json(Json& j, const DefectLinks& l);
void from_json(const Json& j, DefectLinks& l);

struct ArchiveChange {
  std::string Ref{};        // "the item: identifier (FR-12, DF-17) or ID"
  bool Archived = false;  // "true archives the item, false brings it back"
  std::string Kind{};       // not serialised: restricts the item's kind
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const ArchiveChange& a);
void from_json(const Json& j, ArchiveChange& a);

// Exactly one of the two is present.
struct ArchiveResult {
  std::optional<RequirementDetail> Requirement{};
  std::optional<DefectDetail> Defect{};
};
void to_json(Json& j, const ArchiveResult& r);

}  // namespace trevok::ops
