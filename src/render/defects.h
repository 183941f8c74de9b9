// Defects in their human forms: the list table and the page.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "render/render.h"
#include "views/defects.h"

namespace trevok::render {

// The defect table: headers and one row per summary.
const Row& defectHeaders();
std::vector<Row> defectRows(const std::vector<ops::DefectSummary>& list);

// "active", "closed", "archived" as far as they hold, joined by ",".
std::string defectFlags(const ops::DefectSummary& s);

// The list: a plain table or a Markdown table by format (table or Markdown).
void Defects(std::ostream& out, output::Format format, const std::vector<ops::DefectSummary>& list);

// The page of one defect: Markdown whatever the format.
void Defect(std::ostream& out, const ops::DefectDetail& d);

}  // namespace trevok::render
