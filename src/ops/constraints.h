// Constraints: the product's standing rules. Views of one constraint with its evidence,
// and the input records of listing, creating and changing (also the tools' inputs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/input.h"
#include "views/views.h"

namespace trevok::ops {

// The compliance states, in the order messages list them.
inline const std::vector<std::string>& complianceStates() {
  static const std::vector<std::string> states{"not_assessed", "met", "violated"};
  return states;
}

// One test case that gives evidence for a constraint.
struct EvidenceView {
  TestCaseSummary Summary{};
  std::string LatestResult{};      // status of the latest recorded result
  std::string LatestAt{};          // when that result was executed
  std::vector<std::string> Via{};  // items through which it reaches the constraint; empty: linked directly
};
void to_json(Json& j, const EvidenceView& e);

struct ConstraintDetail {
  ConstraintSummary Summary{};
  std::string Description{};
  std::string Milestone{};
  std::vector<trevok::Ref> Capabilities{};  // capability ID and name
  std::vector<EvidenceView> TestCases{};
  std::vector<trevok::Ref> Documents{};
  std::vector<CommentView> Comments{};
};
void to_json(Json& j, const ConstraintDetail& d);

struct ConstraintQuery {
  std::string Category{};    // "category prefix (e.g. AC) or name"
  std::string Compliance{};  // "not_assessed, met or violated"
  std::string Search{};      // "case-insensitive text in title or identifier"
  int64_t Limit = 0;       // "return at most this many items; 0 for all"
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const ConstraintQuery& q);
void from_json(const Json& j, ConstraintQuery& q);

struct NewConstraint {
  std::string Title{};        // "the rule, as a short statement"
  std::string Category{};     // "constraint category prefix (e.g. AC) or name; omit for the product's default"
  std::string Description{};  // "Markdown description"
  std::string Compliance{};   // "not_assessed (default), met or violated"
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const NewConstraint& n);
void from_json(const Json& j, NewConstraint& n);

// A change: every field but Ref is absent (unchanged) or present, possibly empty.
struct ConstraintChange {
  std::string Ref{};                         // "the constraint: identifier (AC-3) or ID"
  std::optional<std::string> Title{};        // "new title"
  std::optional<std::string> Category{};     // "new category prefix or name; the identifier changes with it"
  std::optional<std::string> Description{};  // "new Markdown description; empty clears it"
  std::optional<std::string> Compliance{};   // "not_assessed, met or violated (FR-43)"
  static const std::vector<InputField>& Fields();
};
void to_json(Json& j, const ConstraintChange& c);
void from_json(const Json& j, ConstraintChange& c);

// Trimmed, lower-cased, blanks as underscores; one of the compliance states or an error.
std::string normalizeCompliance(const std::string& text);

}  // namespace trevok::ops
