/*
 * Turns defect summaries into a list table in the requested format, and one defect's details into
 * a Markdown page. Headers and rows have functions of their own, so other pages can place the same
 * table inside their documents.
 */
#include "render/defects.h"

#include "base/text.h"
#include "render/comments.h"
#include "render/shared.h"

namespace trevok::render {

const Row& defectHeaders() {
  // Built on the first call and kept, so the returned reference stays valid. The column order must
  // match the cells in defectRows.
  static const Row headers{"ID", "Title", "Criticality", "Status", "Prio", "Flags"};
  return headers;
}

std::string defectFlags(const ops::DefectSummary& s) {
  return flags({{"active", s.Active}, {"closed", s.StatusClosed}, {"archived", s.Archived}});
}

std::vector<Row> defectRows(const std::vector<ops::DefectSummary>& list) {
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& d : list) {
    rows.push_back({d.Identifier, d.Title, d.Criticality, dash(d.Status), std::to_string(d.Priority), defectFlags(d)});
  }
  return rows;
}

void Defects(std::ostream& out, output::Format format, const std::vector<ops::DefectSummary>& list) {
  table(out, format, "No matching defects.", defectHeaders(), defectRows(list));
}

void Defect(std::ostream& out, const ops::DefectDetail& d) {
  const auto& s = d.Summary;
  Doc doc;
  doc.h(1, "Defect " + s.Identifier + ": " + s.Title);
  // kv skips empty values, so an unset status or sprint leaves no line; the priority is a number
  // and is shown even at 0.
  doc.kv("Criticality", s.Criticality);
  doc.kv("Status", s.Status);
  doc.kv("Priority", std::to_string(s.Priority));
  doc.kv("Flags", defectFlags(s));
  doc.kv("Environment", s.Environment);
  doc.kv("Sprint", d.Sprint);
  doc.kv("Milestone", d.Milestone);
  doc.kv("Assignees", text::join(d.Assignees, ", "));
  doc.kv("ID", s.ID);
  doc.gap();
  doc.section(2, "Description", d.Description);

  doc.h(2, "Linked to");
  std::vector<std::string> links;
  for (const auto& l : d.Links) links.push_back(spaced(l.Type) + ": " + l.Label);
  doc.list(links);

  comments(doc, d.Comments);
  doc.write(out);
}

}  // namespace trevok::render
