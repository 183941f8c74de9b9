/*
 * Renders constraints and defects, each as a list table in the requested format and as a Markdown
 * page for a single item. Row builders turn summaries into cells, and the list functions hand them
 * to the shared table function. The pages collect their pieces in a Doc and write it once, after
 * the comments have been added.
 */
#include "render/quality.h"

#include "render/comments.h"
#include "render/shared.h"

namespace trevok::render {

namespace {

// Puts the separator before each item but the first. No items give an empty string, which makes kv
// leave out the assignees line.
std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

const Row& constraintHeaders() {
  // These columns and the cells in constraintRows must keep the same order, as nothing checks one
  // against the other.
  static const Row headers{"ID", "Title", "Category", "Compliance", "Prio"};
  return headers;
}

std::vector<Row> constraintRows(const std::vector<ops::ConstraintSummary>& list) {
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& c : list) {
    rows.push_back({dash(c.Identifier), c.Title, c.Category, c.Compliance, std::to_string(c.Priority)});
  }
  return rows;
}

const Row& defectHeaders() {
  // The cells in defectRows follow this order; a new column needs a change in both places.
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
    // A missing status becomes "-", so the cell does not look forgotten. Flags are left empty when
    // none of them holds.
    rows.push_back({d.Identifier, d.Title, d.Criticality, dash(d.Status), std::to_string(d.Priority), defectFlags(d)});
  }
  return rows;
}

void Constraints(std::ostream& out, output::Format format, const std::vector<ops::ConstraintSummary>& list) {
  table(out, format, "No matching constraints.", constraintHeaders(), constraintRows(list));
}

void Defects(std::ostream& out, output::Format format, const std::vector<ops::DefectSummary>& list) {
  table(out, format, "No matching defects.", defectHeaders(), defectRows(list));
}

void Constraint(std::ostream& out, const ops::ConstraintDetail& d) {
  const auto& s = d.Summary;
  Doc doc;
  // Without an identifier the joined text would begin with a blank; trimming leaves the title
  // alone.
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
    // An empty Via gives "linked"; otherwise its entries are named, so "A" and "B" read "via A,
    // B".
    std::string link = e.Via.empty() ? "linked" : "via " + join(e.Via, ", ");
    rows.push_back({e.Summary.ShortID, e.Summary.Title, e.Summary.Mode, dash(e.LatestResult), dash(e.LatestAt), link});
  }
  // With no test cases the table shrinks to "_none_", so the heading above it still has something
  // below it.
  doc.table({"ID", "Title", "Mode", "Latest result", "Executed", "Link"}, rows);

  documentsSection(doc, d.Documents);
  comments(doc, d.Comments);
  doc.write(out);
}

void Defect(std::ostream& out, const ops::DefectDetail& d) {
  const auto& s = d.Summary;
  Doc doc;
  doc.h(1, "Defect " + s.Identifier + ": " + s.Title);
  doc.kv("Criticality", s.Criticality);
  doc.kv("Status", s.Status);
  doc.kv("Priority", std::to_string(s.Priority));
  doc.kv("Flags", defectFlags(s));
  doc.kv("Environment", s.Environment);
  doc.kv("Sprint", d.Sprint);
  doc.kv("Milestone", d.Milestone);
  doc.kv("Assignees", join(d.Assignees, ", "));
  doc.kv("ID", s.ID);
  doc.gap();
  doc.section(2, "Description", d.Description);

  doc.h(2, "Linked to");
  std::vector<std::string> links;
  // Types are stored with underscores, so "test_case" with the label "Login" reads "test case:
  // Login".
  for (const auto& l : d.Links) links.push_back(spaced(l.Type) + ": " + l.Label);
  doc.list(links);

  comments(doc, d.Comments);
  doc.write(out);
}

}  // namespace trevok::render
