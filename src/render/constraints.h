// Constraints in their human forms: the list table and the page.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "render/render.h"
#include "views/constraints.h"

namespace trevok::render {

// The constraint table: headers and one row per summary.
const Row& constraintHeaders();
std::vector<Row> constraintRows(const std::vector<ops::ConstraintSummary>& list);

// The list: a plain table or a Markdown table by format (table or Markdown).
void Constraints(std::ostream& out, output::Format format, const std::vector<ops::ConstraintSummary>& list);

// The page of one constraint: Markdown whatever the format.
void Constraint(std::ostream& out, const ops::ConstraintDetail& d);

}  // namespace trevok::render
