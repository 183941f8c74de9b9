/*
 * Renders requirements and tasks as a list table and as a Markdown page for one item. Both kinds
 * share one page function, which leaves out for tasks the definition of done, capabilities, test
 * cases and documents. Child items reuse the row builder of the list, so they look the same in
 * both places.
 */
#include "render/requirements.h"

#include "base/text.h"
#include "render/comments.h"
#include "render/defects.h"
#include "render/shared.h"

namespace trevok::render {

const Row& requirementHeaders() {
  static const Row headers{"ID", "Kind", "Title", "Status", "Prio", "Flags"};
  return headers;
}

std::vector<Row> requirementRows(const std::vector<ops::RequirementSummary>& list) {
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& s : list) {
    // The cells follow the order of requirementHeaders. Identifier and status may be empty and
    // then show "-".
    rows.push_back(
        {dash(s.Identifier), s.Kind, s.Title, dash(s.Status), std::to_string(s.Priority),
         flags({{"active", s.Active}, {"coarse", s.Coarse}, {"closed", s.StatusClosed}, {"archived", s.Archived}})});
  }
  return rows;
}

void Requirements(std::ostream& out, output::Format format, const std::vector<ops::RequirementSummary>& list) {
  table(out, format, "No matching requirements or tasks.", requirementHeaders(), requirementRows(list));
}

void Requirement(std::ostream& out, const ops::RequirementDetail& d) {
  const auto& s = d.Summary;
  // Only this exact kind is treated as a task; any other value gets the full page.
  const bool task = s.Kind == "task";
  Doc doc;
  doc.h(1, trimSpace(s.Identifier + " " + s.Title));
  doc.kv("Kind", s.Kind);
  doc.kv("Category", s.Category);
  doc.kv("Status", s.Status);
  doc.kv("Priority", std::to_string(s.Priority));
  // The page has room to explain the coarse flag, while the table keeps the short word.
  doc.kv("Flags", flags({{"active", s.Active},
                         {"coarse (needs refinement)", s.Coarse},
                         {"closed", s.StatusClosed},
                         {"archived", s.Archived}}));
  doc.kv("Estimation", s.Estimation);
  doc.kv("Sprint", s.Sprint);
  doc.kv("Milestone", d.Milestone);
  // The parent is optional and must be tested before it is read. Trimming covers a parent without
  // an identifier.
  if (d.Parent) doc.kv("Parent", trimSpace(d.Parent->identifier + " " + d.Parent->title));
  doc.kv("Assignees", text::join(d.Assignees, ", "));
  doc.kv("ID", s.ID);
  doc.gap();
  doc.section(2, "Description", d.Description);
  if (!task) doc.section(2, "Definition of done", d.DefinitionOfDone);
  // Children get a heading only when there are some, unlike the sections below, which show
  // "_none_" when empty.
  if (!d.Children.empty()) {
    doc.h(2, "Children");
    doc.table(requirementHeaders(), requirementRows(d.Children));
  }
  if (!task) {
    doc.h(2, "Capabilities");
    std::vector<std::string> names;
    for (const auto& c : d.Capabilities) names.push_back(c.title);
    doc.list(names);
    doc.h(2, "Test cases");
    doc.table(testCaseHeaders(), testCaseRows(d.TestCases));
  }
  doc.h(2, "Defects");
  doc.table(defectHeaders(), defectRows(d.Defects));
  if (!task) documentsSection(doc, d.Documents);
  comments(doc, d.Comments);
  doc.write(out);
}

}  // namespace trevok::render
