/*
 * Holds the small helpers that several pages use for cells, reference lists and the test case
 * table. They only build strings and rows or append to a Doc; writing is left to the caller.
 */
#include "render/shared.h"

#include "base/utf8.h"

namespace trevok::render {

std::string dash(const std::string& s) { return s.empty() ? "-" : s; }

std::string trimSpace(const std::string& s) {
  // begin equal to the size means that no text has been found yet. For "  ab " begin stops at 2
  // and end at 4, which leaves "ab".
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    int cp = utf8::decode(s, i, len);
    if (cp < 0 || !utf8::isSpace(cp)) {
      if (begin == s.size()) begin = i;
      end = i + len;
    }
    i += len;
  }
  return begin == s.size() ? std::string() : s.substr(begin, end - begin);
}

std::string spaced(std::string s) {
  // Going byte by byte is enough, as "_" is ASCII and never part of a longer UTF-8 sequence.
  for (auto& c : s) {
    if (c == '_') c = ' ';
  }
  return s;
}

std::vector<std::string> refLines(const std::vector<Ref>& refs) {
  std::vector<std::string> lines;
  lines.reserve(refs.size());
  for (const auto& r : refs) lines.push_back(trimSpace(r.identifier + " " + r.title));
  return lines;
}

void documentsSection(Doc& d, const std::vector<Ref>& refs) {
  d.h(2, "Documents");
  d.list(refLines(refs));
}

const Row& testCaseHeaders() {
  static const Row headers{"ID", "Title", "Mode", "Test identifier", "Capability"};
  return headers;
}

std::vector<Row> testCaseRows(const std::vector<ops::TestCaseSummary>& cases) {
  std::vector<Row> rows;
  rows.reserve(cases.size());
  for (const auto& t : cases) rows.push_back({t.ShortID, t.Title, t.Mode, dash(t.TestIdentifier), dash(t.Capability)});
  return rows;
}

}  // namespace trevok::render
