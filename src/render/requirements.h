// Requirements and tasks in their human forms: the list table and the page of one item.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "render/render.h"
#include "views/requirements.h"

namespace trevok::render {

// The requirement table: headers and one row per summary.
const Row& requirementHeaders();
std::vector<Row> requirementRows(const std::vector<ops::RequirementSummary>& list);

// The list: a plain table or a Markdown table by format (table or Markdown).
void Requirements(std::ostream& out, output::Format format, const std::vector<ops::RequirementSummary>& list);

// The page of one requirement or task: Markdown whatever the format.
void Requirement(std::ostream& out, const ops::RequirementDetail& d);

}  // namespace trevok::render
