// Pieces several pages share: reference lines, the documents section, the test case table
// and small cell helpers.
#pragma once

#include <string>
#include <vector>

#include "base/ref.h"
#include "render/render.h"
#include "views/summaries.h"

namespace trevok::render {

// The text, or "-" when it is empty.
std::string dash(const std::string& s);

// The text without surrounding white space (Unicode white space included).
std::string trimSpace(const std::string& s);

// Every "_" replaced by a blank: "test_case" reads "test case".
std::string spaced(std::string s);

// One line per reference: identifier, a blank and title, trimmed (a reference without
// identifier shows its title alone).
std::vector<std::string> refLines(const std::vector<Ref>& refs);

// "## Documents" and the reference lines as a list ("_none_" when there are none).
void documentsSection(Doc& d, const std::vector<Ref>& refs);

// The test case table: headers and one row per summary.
const Row& testCaseHeaders();
std::vector<Row> testCaseRows(const std::vector<ops::TestCaseSummary>& cases);

}  // namespace trevok::render
