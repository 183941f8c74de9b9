// Constraints and defects in their human forms: the list tables and the pages.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ops/constraints.h"
#include "ops/defects.h"
#include "render/render.h"

namespace trevok::render {

// The constraint table: headers and one row per summary.
const Row& constraintHeaders();
std::vector<Row> constraintRows(const std::vector<ops::ConstraintSummary>& list);

// The defect table: headers and one row per summary.
const Row& defectHeaders();
std::vector<Row> defectRows(const std::vector<ops::DefectSummary>& list);

// "active", "closed", "archived" as far as they hold, joined by ",".
std::string defectFlags(const ops::DefectSummary& s);

// List views: a plain table or a Markdown table by format (table or Markdown).
void Constraints(std::ostream& out, output::Format format, const std::vector<ops::ConstraintSummary>& list);
void Defects(std::ostream& out, output::Format format, const std::vector<ops::DefectSummary>& list);

// Pages: Markdown whatever the format.
void Constraint(std::ostream& out, const ops::ConstraintDetail& d);
void Defect(std::ostream& out, const ops::DefectDetail& d);

}  // namespace trevok::render
