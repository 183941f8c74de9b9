/*
 * Turns constraint summaries into table rows and one constraint's detail into a page. The list
 * hands its rows to the shared table code along with the format; the page is gathered section by
 * section in a Doc and reaches the stream only at the end.
 */
#include "render/constraints.h"

#include "base/text.h"
#include "render/comments.h"
#include "render/shared.h"

namespace trevok::render {

const Row& constraintHeaders() {
  static const Row headers{"ID", "Title", "Category", "Compliance", "Prio"};
  return headers;
}

// Cells follow the column order of constraintHeaders, so a change to one needs the same change in
// the other.
std::vector<Row> constraintRows(const std::vector<ops::ConstraintSummary>& list) {
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& c : list) {
    rows.push_back({dash(c.Identifier), c.Title, c.Category, c.Compliance, std::to_string(c.Priority)});
  }
  return rows;
}

void Constraints(std::ostream& out, output::Format format, const std::vector<ops::ConstraintSummary>& list) {
  table(out, format, "No matching constraints.", constraintHeaders(), constraintRows(list));
}

void Constraint(std::ostream& out, const ops::ConstraintDetail& d) {
  const auto& s = d.Summary;
  Doc doc;
  // With an empty identifier the joined text starts with a space, which the trim removes.
  doc.h(1, trimSpace(s.Identifier + " " + s.Title));
  doc.kv("Category", s.Category);
  doc.kv("Compliance", s.Compliance);
  doc.kv("Priority", std::to_string(s.Priority));
  doc.kv("Milestone", d.Milestone);
  doc.kv("ID", s.ID);
  doc.gap();
  doc.section(2, "Description", d.Description);

  doc.h(2, "Capabilities");
  std::vector<std::string> names;
  for (const auto& c : d.Capabilities) names.push_back(c.title);
  doc.list(names);

  doc.h(2, "Test cases");
  std::vector<Row> rows;
  for (const auto& e : d.TestCases) {
    // An empty Via shows as "linked"; one holding A and B reads "via A, B".
    std::string link = e.Via.empty() ? "linked" : "via " + text::join(e.Via, ", ");
    rows.push_back({e.Summary.ShortID, e.Summary.Title, e.Summary.Mode, dash(e.LatestResult), dash(e.LatestAt), link});
  }
  doc.table({"ID", "Title", "Mode", "Latest result", "Executed", "Link"}, rows);

  documentsSection(doc, d.Documents);
  comments(doc, d.Comments);
  doc.write(out);
}

}  // namespace trevok::render
