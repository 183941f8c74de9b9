/*
 * Renders documents as a list table, a revision table, a Markdown page or a comparison of two
 * revisions. The tables go through the shared table function and the page through Doc, while the
 * comparison is written straight to the stream. The page puts a body that is not Markdown into a
 * code block, so its characters are not read as markup.
 */
#include "render/documents.h"

#include <algorithm>

#include "output/output.h"
#include "render/comments.h"
#include "render/shared.h"

namespace trevok::render {

void Documents(std::ostream& out, output::Format format, const std::vector<ops::DocumentSummary>& list) {
  static const Row headers{"ID", "Title", "Format", "State", "Rev"};
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& d : list) rows.push_back({d.Identifier, d.Title, d.Format, d.State, std::to_string(d.Revision)});
  table(out, format, "No matching documents.", headers, rows);
}

void Revisions(std::ostream& out, output::Format format, const std::vector<ops::RevisionView>& list) {
  static const Row headers{"Rev", "Title", "Format", "Author", "Created"};
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& r : list)
    rows.push_back({std::to_string(r.Revision), r.Title, r.Format, dash(r.Author), r.CreatedAt});
  table(out, format, "No revisions.", headers, rows);
}

std::string codeBlock(const std::string& format, const std::string& body) {
  // Backticks are ASCII and never part of a longer UTF-8 sequence, so bytes will do.
  size_t longest = 0, run = 0;
  // Finds the longest unbroken run of backticks; any other byte sets the run back to 0.
  for (char c : body) {
    run = c == '`' ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  // One backtick more than the longest run, and at least three: a body containing "```" gets a
  // fence of four.
  const std::string fence(std::max<size_t>(3, longest + 1), '`');
  // Trailing line breaks are dropped because exactly one is added before the closing fence. The
  // test for end > 0 stops a body made only of line breaks from reading before its start.
  size_t end = body.size();
  while (end > 0 && body[end - 1] == '\n') --end;
  std::string out;
  // The 4 stands for the line breaks: one after the format, one after the body and two after the
  // closing fence.
  out.reserve(end + 2 * fence.size() + format.size() + 4);
  out += fence;
  out += format;
  out += '\n';
  out.append(body, 0, end);
  out += '\n';
  out += fence;
  out += "\n\n";
  return out;
}

void Document(std::ostream& out, const ops::DocumentDetail& d) {
  const auto& s = d.Summary;
  Doc doc;
  doc.h(1, s.Identifier + " " + s.Title);
  doc.kv("Format", s.Format);
  doc.kv("State", s.State);
  doc.kv("Revision", std::to_string(s.Revision));
  doc.kv("Superseded by", d.SupersededBy);
  doc.kv("Component", d.Component);
  doc.kv("Capability", d.Capability);
  doc.kv("Milestone", d.Milestone);
  doc.kv("File", s.File);
  doc.kv("ID", s.ID);
  doc.gap();
  doc.h(2, "Content");
  if (s.Format == "markdown") {
    doc.text(d.Body);
  } else {
    doc.raw(codeBlock(s.Format, d.Body));
  }
  doc.h(2, "Requirements");
  doc.list(refLines(d.Requirements));
  doc.h(2, "Constraints");
  doc.list(refLines(d.Constraints));
  doc.h(2, "Test cases");
  doc.list(refLines(d.TestCases));
  comments(doc, d.Comments);
  doc.write(out);
}

void Diff(std::ostream& out, const ops::DocumentDiffView& d) {
  std::string notes;
  auto note = [&](const char* n) { notes += (notes.empty() ? "" : ", ") + std::string(n); };
  if (d.TitleChanged) note("title changed");
  if (d.FormatChanged) note("format changed");
  if (d.Unified.empty()) note("content unchanged");
  if (!notes.empty()) {
    out << d.Document << " revision " << d.From << " \u2192 " << d.To << ": " << notes << "\n";
  }
  out << d.Unified;
  // Nothing here passes through Doc::write, so the flush and the write check are done by hand.
  out.flush();
  output::checkWrite(out);
}

}  // namespace trevok::render
