/*
 * Shows the product structure as a Markdown tree or a plain two-column table, and a single
 * capability as a Markdown page. The tree is appended to a Doc that the caller owns, so it can
 * stand alone or sit inside a larger page. Capabilities without a component are listed last, under
 * a product-level entry.
 */
#include "render/structure.h"

#include "render/comments.h"
#include "render/constraints.h"
#include "render/defects.h"
#include "render/requirements.h"
#include "render/shared.h"

namespace trevok::render {

std::string capabilityLine(const ops::CapabilityView& c) {
  if (c.Description.empty()) return c.Name;
  return c.Name + " \u2014 " + oneLine(c.Description);
}

void structureMD(Doc& d, const ops::StructureView& s) {
  if (s.Components.empty() && s.ProductLevel.empty()) {
    d.text("_No components or capabilities defined._");
    return;
  }
  std::string t;
  for (const auto& c : s.Components) {
    t += "- **" + c.Name + "**";
    // A line break in the description would break up the list item, so it is put on one line
    // first.
    if (!c.Description.empty()) t += " \u2014 " + oneLine(c.Description);
    t += "\n";
    // The two leading blanks nest the capability under its component's bullet.
    for (const auto& cap : c.Capabilities) t += "  - " + capabilityLine(cap) + "\n";
  }
  if (!s.ProductLevel.empty()) {
    t += "- **Product level**\n";
    for (const auto& cap : s.ProductLevel) t += "  - " + capabilityLine(cap) + "\n";
  }
  t += "\n";
  // The tree already has its own layout and closing blank line, so it goes in unchanged.
  d.raw(t);
}

void Structure(std::ostream& out, output::Format format, const ops::StructureView& s) {
  if (format == output::Format::Markdown) {
    Doc d;
    structureMD(d, s);
    d.write(out);
    return;
  }
  std::vector<Row> rows;
  for (const auto& c : s.Components) {
    // A component without capabilities still gets a row; otherwise it would vanish from the table.
    if (c.Capabilities.empty()) rows.push_back({c.Name, "-"});
    for (const auto& cap : c.Capabilities) rows.push_back({c.Name, cap.Name});
  }
  for (const auto& cap : s.ProductLevel) rows.push_back({"(product level)", cap.Name});
  table(out, format, "No components or capabilities defined.", {"Component", "Capability"}, rows);
}

void Capability(std::ostream& out, const ops::CapabilityDetail& d) {
  Doc doc;
  doc.h(1, "Capability: " + d.Capability.Name);
  doc.kv("Component", d.Component);
  doc.kv("ID", d.Capability.ID);
  doc.gap();
  doc.section(2, "Description", d.Capability.Description);
  doc.h(2, "Requirements");
  doc.table(requirementHeaders(), requirementRows(d.Requirements));
  doc.h(2, "Constraints");
  doc.table(constraintHeaders(), constraintRows(d.Constraints));
  doc.h(2, "Test cases");
  doc.table(testCaseHeaders(), testCaseRows(d.TestCases));
  doc.h(2, "Defects");
  doc.table(defectHeaders(), defectRows(d.Defects));
  // Comments come last, and the page is written only after they are in the Doc.
  comments(doc, d.Comments);
  doc.write(out);
}

}  // namespace trevok::render
