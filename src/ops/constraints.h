// Constraints, the product's standing rules: their input records and operations. Each
// operation takes the session and its one input record and returns its view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "ops/input.h"
#include "views/constraints.h"

namespace trevok::ops {

class Session;

// The compliance states, in the order messages list them.
inline const std::vector<std::string>& complianceStates() {
  static const std::vector<std::string> states{"not_assessed", "met", "violated"};
  return states;
}

struct ConstraintQuery {
  std::string Category{};
  std::string Compliance{};
  std::string Search{};
  int64_t Limit = 0;
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("category", r.Category, Optional, "category prefix (e.g. AC) or name");
    f("compliance", r.Compliance, Optional, "not_assessed, met or violated");
    f("search", r.Search, Optional, "case-insensitive text in title or identifier");
    f("limit", r.Limit, Optional, "return at most this many items; 0 for all");
  }
};

// One constraint by reference.
struct ConstraintRef {
  std::string Ref{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the constraint: identifier (AC-3) or ID");
  }
};

struct NewConstraint {
  std::string Title{};
  std::string Category{};
  std::string Description{};
  std::string Compliance{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("title", r.Title, Required, "the rule, as a short statement");
    f("category", r.Category, Optional, "constraint category prefix (e.g. AC) or name; omit for the product's default");
    f("description", r.Description, Optional, "Markdown description");
    f("compliance", r.Compliance, Optional, "not_assessed (default), met or violated");
  }
};

// A change: every field but Ref is absent (unchanged) or present, possibly empty.
struct ConstraintChange {
  std::string Ref{};
  std::optional<std::string> Title{};
  std::optional<std::string> Category{};
  std::optional<std::string> Description{};
  std::optional<std::string> Compliance{};
  template <class R, class F>
  static void fields(R& r, F& f) {
    f("ref", r.Ref, Required, "the constraint: identifier (AC-3) or ID");
    f("title", r.Title, Optional, "new title");
    f("category", r.Category, Optional, "new category prefix or name; the identifier changes with it");
    f("description", r.Description, Optional, "new Markdown description; empty clears it");
    f("compliance", r.Compliance, Optional, "not_assessed, met or violated");
  }
};

// Trimmed, lower-cased, blanks as underscores; one of the compliance states or an error.
std::string normalizeCompliance(const std::string& text);

std::vector<ConstraintSummary> ListConstraints(Session& s, const Ctx& ctx, const ConstraintQuery& q);
ConstraintDetail ShowConstraint(Session& s, const Ctx& ctx, const ConstraintRef& in);
ConstraintDetail CreateConstraint(Session& s, const Ctx& ctx, const NewConstraint& in);
ConstraintDetail UpdateConstraint(Session& s, const Ctx& ctx, const ConstraintChange& in);

}  // namespace trevok::ops
