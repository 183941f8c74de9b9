/*
 * Renders test cases and testing campaigns: the test case list, the page of one test case and the
 * status page of a campaign. The list can be long, so its cells are views of the summaries, while
 * the pages build their rows as strings. The key lines of a campaign have a function of their own,
 * which lets another page show them under its own heading.
 */
#include "render/testcases.h"

#include "render/comments.h"
#include "render/defects.h"
#include "render/shared.h"

namespace trevok::render {

namespace {

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

const std::string kEnDash = " \u2013 ";

// Blanks and en dashes off both ends, so a missing start or end leaves the other date.
std::string trimDashes(std::string s) {
  const std::string dash = "\u2013";
  // Each pass can uncover more to trim, so the loop runs until a pass changes nothing. With no
  // start date, " – 2025-01-31" loses its blank and dash in the first pass and the next blank in
  // the second.
  for (bool changed = true; changed;) {
    changed = false;
    if (!s.empty() && s.front() == ' ') s.erase(0, 1), changed = true;
    if (!s.empty() && s.back() == ' ') s.pop_back(), changed = true;
    if (s.rfind(dash, 0) == 0) s.erase(0, dash.size()), changed = true;
    // The size is compared first, as the subtraction would wrap around on a string shorter than
    // the dash.
    if (s.size() >= dash.size() && s.compare(s.size() - dash.size(), dash.size(), dash) == 0) {
      s.erase(s.size() - dash.size()), changed = true;
    }
  }
  return s;
}

}  // namespace

// Cuts the time only when it is exactly midnight UTC: "2025-01-31T00:00:00Z" becomes "2025-01-31",
// while "2025-01-31T09:30:00Z" stays whole, as does an empty string.
std::string date(const std::string& timestamp) {
  const std::string midnight = "T00:00:00Z";
  if (timestamp.size() >= midnight.size() &&
      timestamp.compare(timestamp.size() - midnight.size(), midnight.size(), midnight) == 0) {
    return timestamp.substr(0, timestamp.size() - midnight.size());
  }
  return timestamp;
}

void TestCases(std::ostream& out, output::Format format, const std::vector<ops::TestCaseSummary>& list) {
  // The list can be long: its cells are the summaries' own texts, not copies.
  auto orDash = [](const std::string& s) { return s.empty() ? std::string_view("-") : std::string_view(s); };
  // Every cell views a string inside list or the literal "-", and both outlast the call below. A
  // cell made from a temporary string would dangle.
  std::vector<CellRow> rows;
  rows.reserve(list.size());
  for (const auto& t : list)
    rows.push_back({t.ShortID, t.Title, t.Mode, orDash(t.TestIdentifier), orDash(t.Capability)});
  tableOfCells(out, format, "No matching test cases.", testCaseHeaders(), std::move(rows));
}

void TestCase(std::ostream& out, const ops::TestCaseDetail& d) {
  const auto& s = d.Summary;
  Doc doc;
  doc.h(1, "Test case " + s.ShortID + ": " + s.Title);
  doc.kv("Mode", s.Mode);
  doc.kv("Test identifier", s.TestIdentifier);
  doc.kv("Component", s.Component);
  doc.kv("Capability", s.Capability);
  doc.kv("Pyramid level", s.PyramidLevel);
  doc.kv("Environments", joined(d.Environments, ", "));
  doc.kv("ID", s.ID);
  doc.gap();
  doc.section(2, "Description", d.Description);

  doc.h(2, "Covers");
  std::vector<std::string> covers;
  for (const auto& c : d.Requirements) {
    std::string line = trimSpace(c.Ref.identifier + " " + c.Ref.title);
    // Only this link type is marked; other requirements appear without a note.
    if (c.LinkType == "definition_of_done") line += " (definition of done)";
    covers.push_back(line);
  }
  doc.list(covers);

  doc.h(2, "Verifies constraints");
  doc.list(refLines(d.Constraints));

  doc.h(2, "Results");
  std::vector<Row> results;
  for (const auto& r : d.Results) {
    results.push_back({r.Campaign, r.CampaignStatus, dash(r.Environment), r.Status, dash(r.ExecutedAt)});
  }
  doc.table({"Campaign", "Campaign status", "Environment", "Result", "Executed"}, results);

  doc.h(2, "Defects");
  doc.table(defectHeaders(), defectRows(d.Defects));
  documentsSection(doc, d.Documents);
  comments(doc, d.Comments);
  doc.write(out);
}

void campaignKV(Doc& d, const ops::CampaignView& c) {
  d.kv("Status", c.Status);
  d.kv("Verdict", c.Verdict);
  // With both dates missing, trimming leaves nothing and kv drops the line.
  d.kv("Planned", trimDashes(date(c.StartsAt) + kEnDash + date(c.EndsAt)));
  std::vector<std::string> counts;
  // The fixed array sets the order of the counts, whatever order the map has. Zero counts are
  // skipped, so 3 passed and 1 failed of 4 read "4 total — 3 passed, 1 failed".
  for (const char* status : {"passed", "failed", "blocked", "retest", "pending", "skipped"}) {
    auto it = c.Counts.find(status);
    if (it != c.Counts.end() && it->second > 0) counts.push_back(std::to_string(it->second) + " " + status);
  }
  d.kv("Results", std::to_string(c.Total) + " total \u2014 " + (counts.empty() ? "-" : joined(counts, ", ")));
}

void Campaign(std::ostream& out, const ops::CampaignStatusView& v) {
  Doc doc;
  // Without a campaign the page is just the message, and c below must not be bound.
  if (!v.Campaign) {
    doc.text(v.Message);
    doc.write(out);
    return;
  }
  const auto& c = *v.Campaign;
  doc.h(1, "Campaign: " + c.Name);
  campaignKV(doc, c);
  doc.gap();
  doc.h(2, "Needs attention");
  std::vector<Row> rows;
  for (const auto& r : c.Attention) {
    std::string defect = "-";
    // Prefers the defect's own text, then the first eight characters of its ID; "-" means that no
    // defect is linked. substr accepts a shorter ID and returns it whole.
    if (!r.DefectID.empty()) defect = r.Defect.empty() ? r.DefectID.substr(0, 8) : r.Defect;
    rows.push_back(
        {r.TestCase ? r.TestCase->title : "", dash(r.TestIdentifier), dash(r.Environment), r.Status, defect});
  }
  doc.table({"Test case", "Test identifier", "Environment", "Result", "Defect"}, rows);
  doc.write(out);
}

}  // namespace trevok::render
