// The constraint and defect commands driven in-process against the fake server: byte-exact
// tables and pages, JSON keys in order, argument checks that cost no request, exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "harness.h"
#include "product_fixture.h"
#include "render/constraints.h"
#include "render/defects.h"
#include "seed_builder.h"

namespace trevok::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Result;

// Request paths for the fixture's product start with this prefix, so an expected entry from
// writes() reads as method, a space, this prefix, then the rest of the path and the body.
const std::string PP = "/api/v1/products/p1";

// Builds the data behind every expected string in the fixture tests, so a changed title, status or
// link here shows up in several tables and pages. Order matters in the chain: capabilityIds,
// document, constraintIds, assignees and link belong to the item added just before them. DOC-1
// therefore appears on the page of AC-1 and not on that of SC-1. The short forms of the IDs differ
// from their first two characters on, which lets d1aaaaaa name one defect.
nlohmann::json seed() {
  const std::string fr1 = "r1aaaaaa-0000-4000-8000-000000000001";
  const std::string ac1 = "c1aaaaaa-0000-4000-8000-000000000001";
  const std::string tc1 = "t1aaaaaa-0000-4000-8000-000000000001";
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-ac", "constraint", "Architecture", "AC", 1)
      .category("cat-sc", "constraint", "Security", "SC", 2)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .status("st-prog", "defect", "In Progress", 2)
      .status("st-fixed", "defect", "Fixed", 3, testing::Seed::Closed)
      .milestone("m1", "Release 1")
      .component("comp-bank", "Banking")
      .component("comp-web", "Web app")
      .component("comp-rep", "Reports")
      .capability("cap-import", "Statement import", "comp-bank")
      .requirement(fr1, "FR-1", "Import statements")
      .constraint(ac1, "AC-1", "Amounts are integer minor units",
                  {{"category_id", "cat-ac"},
                   {"description", "No floats.\n"},
                   {"compliance_state", "met"},
                   {"milestone_id", "m1"},
                   {"priority", 2}})
      .capabilityIds({"cap-import"})
      .document("doc-1", "DOC-1", "Money format")
      .constraint("s1aaaaaa-0000-4000-8000-000000000001", "SC-1", "Statement files | deleted\nafter import",
                  {{"category_id", "cat-sc"}, {"compliance_state", "violated"}})
      .testCase(tc1, "Sum of minor units", "automatic", {{"test_identifier", "TestSum"}})
      .constraintIds({ac1})
      .testCase("t2aaaaaa-0000-4000-8000-000000000002", "Import a statement", "manual",
                {{"capability_id", "cap-import"}})
      .result(tc1, "camp", "passed", "2026-01-10T10:00:00Z")
      .defect("d1aaaaaa-0000-4000-8000-000000000001", "DF-1", "Import stops at an umlaut",
              {{"description", "Steps: import."},
               {"criticality", "high"},
               {"priority", 2},
               {"status_id", "st-new"},
               {"is_active", true}})
      .assignees({"u-ann"})
      .link("requirement", fr1)
      .link("test_case", tc1)
      .link("component", "comp-bank")
      .defect("d2aaaaaa-0000-4000-8000-000000000002", "DF-2", "Duplicate check misses amounts",
              {{"criticality", "critical"}, {"status_id", "st-fixed"}})
      .defect("d3aaaaaa-0000-4000-8000-000000000003", "DF-3", "Typo",
              {{"criticality", "low"}, {"status_id", "st-fixed"}, {"archived", true}})
      .comment("constraint", ac1, "u-ann", "Checked in review.\n", "2026-01-11T08:00:00Z");
}

// GoogleTest constructs a new fixture object for each test, so each one starts from an untouched
// seed and an empty request log. What one test creates or deletes cannot reach another.
class Quality : public testing::ProductCommands {
 protected:
  Quality() : ProductCommands(seed()) {}
};

// The seeded title of SC-1 holds both a pipe and a line break to exercise cell handling. In the
// table the break becomes a space, keeping one row per constraint, and the pipe stays as it is.
TEST_F(Quality, ConstraintListInEveryFormat) {
  Result r = run({"constraint", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID    TITLE                                   CATEGORY      COMPLIANCE  PRIO\n"
            "AC-1  Amounts are integer minor units         Architecture  met         2\n"
            "SC-1  Statement files | deleted after import  Security      violated    0\n");

  // Markdown needs the pipe escaped as well, or the title would split into two cells and shift the
  // columns after it.
  r = run({"constraint", "list", "-o", "md"});
  EXPECT_EQ(r.out,
            "| ID | Title | Category | Compliance | Prio |\n"
            "| --- | --- | --- | --- | --- |\n"
            "| AC-1 | Amounts are integer minor units | Architecture | met | 2 |\n"
            "| SC-1 | Statement files \\| deleted after import | Security | violated | 0 |\n");

  // Only AC-1 is seeded as met, so the filter leaves one element. The comparison is on the raw
  // text, which pins key order and indentation and shows that priority is a number, not a string.
  r = run({"constraint", "list", "--compliance", "met", "-o", "json"});
  EXPECT_EQ(r.out,
            "[\n  {\n"
            "    \"id\": \"c1aaaaaa-0000-4000-8000-000000000001\",\n"
            "    \"identifier\": \"AC-1\",\n"
            "    \"title\": \"Amounts are integer minor units\",\n"
            "    \"category\": \"Architecture\",\n"
            "    \"compliance\": \"met\",\n"
            "    \"priority\": 2\n"
            "  }\n]\n");

  // An empty result still has to suit its format: a sentence for people, the same in italics for
  // Markdown, and a valid empty array for programs that parse the output.
  for (const char* format : {"table", "md", "json"}) {
    r = run({"constraint", "list", "--search", "nothing", "-o", format});
    EXPECT_EQ(r.out, std::string(format) == "table" ? "No matching constraints.\n"
                     : std::string(format) == "md"  ? "_No matching constraints._\n"
                                                    : "[]\n");
  }
  // The filter takes the exact spelling only, so a capital letter is enough to be refused. This is
  // stricter than create, which accepts "Not assessed" in ConstraintWrites and sends not_assessed.
  r = run({"constraint", "list", "--compliance", "Met"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: unknown compliance state \"Met\" (want not_assessed, met or violated)\n");
}

// Expected page for AC-1, joining data from several seeded items. The two test cases arrive by
// different routes: the first names the constraint directly and is shown as linked, while the
// second only shares the capability Statement import and is shown as reached via it. The second
// has no result, hence the two dashes. IDs in the table are cut to their first eight characters,
// and the line break that ends the seeded description does not add a second blank line.
const char* kConstraintPage =
    "# AC-1 Amounts are integer minor units\n"
    "\n"
    "- **Category:** Architecture\n"
    "- **Compliance:** met\n"
    "- **Priority:** 2\n"
    "- **Milestone:** Release 1\n"
    "- **ID:** c1aaaaaa-0000-4000-8000-000000000001\n"
    "\n"
    "## Description\n"
    "\n"
    "No floats.\n"
    "\n"
    "## Capabilities\n"
    "\n"
    "- Statement import\n"
    "\n"
    "## Test cases\n"
    "\n"
    "| ID | Title | Mode | Latest result | Executed | Link |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| t1aaaaaa | Sum of minor units | automatic | passed | 2026-01-10T10:00:00Z | linked |\n"
    "| t2aaaaaa | Import a statement | manual | - | - | via Statement import |\n"
    "\n"
    "## Documents\n"
    "\n"
    "- DOC-1 Money format\n"
    "\n"
    "## Comments\n"
    "\n"
    "**ann** (2026-01-11T08:00:00Z):\n"
    "\n"
    "Checked in review.\n";

// Both runs are held against one constant, so the default format and md cannot drift apart. The
// second run also asks for ac-1 in lower case, which shows that looking up an identifier ignores
// case.
TEST_F(Quality, ConstraintPageIsTheSameMarkdownForTableAndMd) {
  Result r = run({"constraint", "show", "AC-1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kConstraintPage);
  EXPECT_EQ(run({"constraint", "show", "ac-1", "-o", "md"}).out, kConstraintPage);

  // SC-1 has almost nothing attached. The milestone line disappears when there is no milestone,
  // whereas an empty section keeps its heading and says none. The line break in the title survives
  // in the heading, unlike in the list.
  r = run({"constraint", "show", "SC-1"});
  EXPECT_EQ(r.out,
            "# SC-1 Statement files | deleted\nafter import\n\n"
            "- **Category:** Security\n"
            "- **Compliance:** violated\n"
            "- **Priority:** 0\n"
            "- **ID:** s1aaaaaa-0000-4000-8000-000000000001\n\n"
            "## Description\n\n_none_\n\n"
            "## Capabilities\n\n_none_\n\n"
            "## Test cases\n\n_none_\n\n"
            "## Documents\n\n_none_\n\n"
            "## Comments\n\n_none_\n");

  // An unknown identifier ends with 3, which lets scripts tell a missing item from bad usage,
  // which is 1.
  r = run({"constraint", "show", "AC-9"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no constraint matches \"AC-9\"\n");
}

TEST_F(Quality, ConstraintWrites) {
  // The value - for --body-file means standard input, so the text must be in place before the
  // command runs.
  box.inv.stdinData = "Rule *text*\n";
  // Three inputs are normalized on the way to the server: the title loses its outer spaces, sc
  // finds the category abbreviated SC and becomes its ID cat-sc, and "Not assessed" becomes
  // not_assessed. The description is passed on unchanged, with its asterisks and final line break.
  Result r = run({"constraint", "create", "--title", " Keys are rotated ", "--category", "sc", "--compliance",
                  "Not assessed", "--body-file", "-", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // ElementsAre also fixes the number of writes: one POST and nothing else. The body is compared
  // as text, so the order of its keys counts too.
  EXPECT_THAT(writes(), ElementsAre("POST " + PP +
                                    R"(/constraints {"category_id":"cat-sc","title":"Keys are rotated",)"
                                    R"("description":"Rule *text*\n","compliance_state":"not_assessed"})"));
  // The seed already holds SC-1, so the next identifier in that category is SC-2, although the
  // constraint was created without giving one.
  auto j = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(j["identifier"], "SC-2");

  // Only the given flags are sent; an explicitly empty body clears the description.
  server.clearLog();
  // The identifier goes into the path as typed, without being replaced by the long ID. The empty
  // --body must count as given; if it were treated like a missing flag, the description could not
  // be cleared.
  r = run({"constraint", "update", "AC-1", "--body", "", "--compliance", "violated"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(writes(),
              ElementsAre("PATCH " + PP + R"(/constraints/AC-1 {"description":"","compliance_state":"violated"})"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("- **Compliance:** violated\n"));

  // The log is emptied once for the two runs that follow, so the last check covers both. The
  // update without flags must add no write, and the one for AC-99 adds the single PATCH. That exit
  // code 3 therefore comes from the server's answer and not from a check made beforehand.
  server.clearLog();
  r = run({"constraint", "update", "AC-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: nothing to change: give a title, category, description or compliance state\n");
  r = run({"constraint", "update", "AC-99", "--title", "x"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no constraint matches \"AC-99\"\n");
  EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + R"(/constraints/AC-99 {"title":"x"})"));
}

// The order follows criticality, not the identifier: DF-2 is critical and precedes DF-1, which is
// high. DF-3 is archived and stays out of the default list. The closed flag comes from the
// defect's status, since the seed marks Fixed as a closed status.
TEST_F(Quality, DefectListMostCriticalFirst) {
  Result r = run({"defect", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID    TITLE                           CRITICALITY  STATUS  PRIO  FLAGS\n"
            "DF-2  Duplicate check misses amounts  critical     Fixed   0     closed\n"
            "DF-1  Import stops at an umlaut       high         New     2     active\n");
  // With only, the archived defect is the sole row. Several flags share one cell, joined by a
  // comma without a space.
  r = run({"defect", "list", "--archived", "only", "-o", "md"});
  EXPECT_EQ(r.out,
            "| ID | Title | Criticality | Status | Prio | Flags |\n"
            "| --- | --- | --- | --- | --- | --- |\n"
            "| DF-3 | Typo | low | Fixed | 0 | closed,archived |\n");
  // DF-2 drops out because its status is closed. For DF-1 the output has an active key but no
  // archived key, so a reader of this JSON has to treat a missing archived key as false.
  r = run({"defect", "list", "--open", "-o", "json"});
  EXPECT_EQ(r.out,
            "[\n  {\n"
            "    \"id\": \"d1aaaaaa-0000-4000-8000-000000000001\",\n"
            "    \"identifier\": \"DF-1\",\n"
            "    \"title\": \"Import stops at an umlaut\",\n"
            "    \"criticality\": \"high\",\n"
            "    \"status\": \"New\",\n"
            "    \"status_closed\": false,\n"
            "    \"priority\": 2,\n"
            "    \"active\": true\n"
            "  }\n]\n");
  r = run({"defect", "list", "--search", "zzz"});
  EXPECT_EQ(r.out, "No matching defects.\n");
  // As with the compliance filter, spelling is exact here, while defect create accepts High and
  // sends high.
  r = run({"defect", "list", "--criticality", "High"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: unknown criticality \"High\" (want critical, high, medium or low)\n");
}

// The page gathers links of three kinds, shown in the order in which the seed adds them. A
// requirement is shown with its identifier and title, a test case and a component by title or name
// alone.
TEST_F(Quality, DefectPage) {
  const std::string page =
      "# Defect DF-1: Import stops at an umlaut\n"
      "\n"
      "- **Criticality:** high\n"
      "- **Status:** New\n"
      "- **Priority:** 2\n"
      "- **Flags:** active\n"
      "- **Assignees:** ann\n"
      "- **ID:** d1aaaaaa-0000-4000-8000-000000000001\n"
      "\n"
      "## Description\n"
      "\n"
      "Steps: import.\n"
      "\n"
      "## Linked to\n"
      "\n"
      "- requirement: FR-1 Import statements\n"
      "- test case: Sum of minor units\n"
      "- component: Banking\n"
      "\n"
      "## Comments\n"
      "\n"
      "_none_\n";
  Result r = run({"defect", "show", "DF-1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, page);
  // Both counters must be read before the next run, which would add its own requests and
  // connections. The lower bound gives the next check its meaning: a single connection proves
  // reuse only if several requests were made.
  EXPECT_GT(server.requests().size(), 5u);
  EXPECT_EQ(server.connections(), 1);  // every request of the page on one connection
  // The first eight characters of the ID are enough to find the defect, and the result equals the
  // page found by identifier.
  EXPECT_EQ(run({"defect", "show", "d1aaaaaa", "-o", "md"}).out, page);

  r = run({"defect", "show", "DF-99"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no defect matches \"DF-99\"\n");
}

TEST_F(Quality, DefectWrites) {
  // The two links are not part of the defect's own body. Creation sends that first and then one
  // request per link, which makes three writes: the defect, FR-1 and Web app. The new defect
  // becomes DF-4 because three are seeded.
  Result r = run({"defect", "create", "--title", "Crash", "--criticality", "High", "--priority", "1", "--req", "FR-1",
                  "--component", "Web app", "--body", "Steps"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("# Defect DF-4: Crash\n"));
  auto w = writes();
  // A fatal assertion, because the next check indexes into the vector and would read past its end
  // if nothing had been written.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0],
            "POST " + PP + R"(/defects {"title":"Crash","description":"Steps","criticality":"high","priority":1})");

  // Three components from a comma-separated flag and a repeated one.
  server.clearLog();
  // The comma-separated value is split and trimmed, then joined with the repeated flag: two names
  // plus one give three writes. The page printed afterwards keeps the order in which the names
  // were given.
  r = run({"defect", "link", "DF-2", "--component", "Banking, Web app", "--component", "Reports"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(writes().size(), 3u);
  EXPECT_THAT(r.out, ::testing::HasSubstr("- component: Banking\n- component: Web app\n- component: Reports\n"));

  server.clearLog();
  // A status name of two words works without quotes, since the remaining arguments are joined with
  // a space to "In Progress". Here the path carries the defect's full ID, in contrast to the
  // constraint update above.
  r = run({"defect", "status", "DF-1", "In", "Progress"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(writes(),
              ElementsAre("PATCH " + PP + R"(/defects/d1aaaaaa-0000-4000-8000-000000000001 {"status_id":"st-prog"})"));

  // Exit code 2 marks an error reported by the server. In Progress, set just above, is an open
  // status just like New.
  r = run({"defect", "archive", "DF-1"});  // not closed: the server refuses
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, ::testing::StartsWith("trevok: only closed defects can be archived"));

  // FR-1 exists, but DF-2 has only the component links added earlier in this test. The missing
  // link counts as a usage error with code 1, not as an item that was not found.
  r = run({"defect", "unlink", "DF-2", "--req", "FR-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: defect DF-2 is not linked to FR-1\n");

  r = run({"defect", "delete", "DF-3", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Deleted defect DF-3 \"Typo\".\n");
  // The JSON form describes the deleted defect, so a script still has its ID and title after it is
  // gone.
  r = run({"defect", "delete", "DF-2", "--yes", "-o", "json"});
  EXPECT_EQ(r.out,
            "{\n  \"id\": \"d2aaaaaa-0000-4000-8000-000000000002\",\n  \"identifier\": \"DF-2\",\n"
            "  \"title\": \"Duplicate check misses amounts\"\n}\n");
}

TEST_F(Quality, MisuseIsRefusedBeforeAnyRequest) {
  // The expected text leaves out the leading program name and the final line break, which the loop
  // adds. Some rows pass a value that is present but blank: a title of one space counts as
  // missing, and a component list of " , " yields no names, so it counts as giving no link target.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"constraint", "list", "x"}, "constraint list takes no arguments"},
      {{"constraint", "show"}, "usage: trevok constraint show <identifier|ID>"},
      {{"constraint", "create", "--title", " "}, "--title is required"},
      {{"constraint", "create", "--title", "x", "--body", "a", "--body-file", "f"},
       "--body and --body-file are mutually exclusive"},
      {{"constraint", "update"},
       "usage: trevok constraint update <AC-3|ID> [--compliance \u2026] [--title \u2026] [--category \u2026] "
       "[--body \u2026]"},
      {{"defect", "list", "x"}, "defect list takes no arguments"},
      {{"defect", "show", "a", "b"}, "usage: trevok defect show <short ID|ID>"},
      {{"defect", "status", "DF-1"}, "usage: trevok defect status <item> <status>"},
      {{"defect", "create"}, "--title is required"},
      {{"defect", "update", "DF-1"}, "nothing to change: give --priority"},
      {{"defect", "update"}, "usage: trevok defect update <DF-17>"},
      {{"defect", "link", "DF-1"}, "give --req, --test, --component or --capability"},
      {{"defect", "unlink", "DF-1", "--component", " , "}, "give --req, --test, --component or --capability"},
      {{"defect", "archive", "a", "b"}, "usage: trevok defect archive <item>"},
      {{"defect", "unarchive"}, "usage: trevok defect unarchive <item>"},
      {{"defect", "delete", "DF-1"}, "deleting a defect cannot be undone; pass --yes to confirm"},
      {{"defect", "delete"}, "usage: trevok defect delete <identifier|ID> --yes"},
  };
  // The message doubles as the label of a failed check, since otherwise nothing would tell which
  // row was wrong.
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err, "trevok: " + c.err + "\n");
  }
  // One check after the loop covers all rows, as the log is not cleared in between. It has to come
  // before the runs below, because looking up a component by name needs the server.
  EXPECT_THAT(server.lines(), IsEmpty());

  // Input the operation refuses is a usage error too, and nothing is written.
  Result r = run({"defect", "create", "--title", "x", "--priority", "-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: priority must be 0 (none) or a positive number, not -1\n");
  // The component is resolved before the defect is created. In the opposite order, a mistyped name
  // would leave behind a defect without its link.
  r = run({"defect", "create", "--title", "x", "--component", "Nowhere"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no component matches \"Nowhere\"\n");
  EXPECT_THAT(writes(), IsEmpty());
}

// Cells the seed above cannot produce: dashes for missing values, an evidence entry that
// reaches the constraint through two items, and a defect without links or assignees.
TEST(QualityRender, DashesViaNamesAndEmptySections) {
  // The two row builders treat gaps differently. A defect gets a dash for a missing status but an
  // empty cell for a missing identifier; a constraint gets a dash for the missing identifier and
  // empty cells for category and compliance. A priority of 0 is printed as a number in both.
  std::vector<ops::DefectSummary> defects{{.Identifier = "", .Title = "No number", .Criticality = "", .Status = ""}};
  EXPECT_EQ(render::defectRows(defects), (std::vector<render::Row>{{"", "No number", "", "-", "0", ""}}));
  std::vector<ops::ConstraintSummary> constraints{{.Identifier = "", .Title = "Loose rule"}};
  EXPECT_EQ(render::constraintRows(constraints), (std::vector<render::Row>{{"-", "Loose rule", "", "", "0"}}));

  // Without an identifier the heading is the title alone, trimmed of its outer spaces. Empty
  // fields such as category and compliance lose their whole line, while priority 0 keeps its own.
  ops::ConstraintDetail c;
  c.Summary = {.ID = "c1", .Identifier = "", .Title = "  Loose rule "};
  // Two names in Via must give one row with both names joined, not one row per route.
  c.TestCases.push_back({.Summary = {.ShortID = "t1", .Title = "A|B", .Mode = "manual"}, .Via = {"Import", "Export"}});
  std::ostringstream page;
  render::Constraint(page, c);
  EXPECT_EQ(page.str(),
            "# Loose rule\n\n- **Priority:** 0\n- **ID:** c1\n\n## Description\n\n_none_\n\n"
            "## Capabilities\n\n_none_\n\n## Test cases\n\n"
            "| ID | Title | Mode | Latest result | Executed | Link |\n| --- | --- | --- | --- | --- | --- |\n"
            "| t1 | A\\|B | manual | - | - | via Import, Export |\n\n"
            "## Documents\n\n_none_\n\n## Comments\n\n_none_\n");

  // Unlike the constraint page, the defect page keeps the title exactly as stored, which explains
  // the two spaces after the colon and the one at the end of the heading. The empty status is left
  // out.
  ops::DefectDetail d;
  d.Summary = {.ID = "d1", .Identifier = "DF-9", .Title = " Spaces kept ", .Criticality = "low", .Archived = true};
  d.Assignees = {"ann", "bo"};
  std::ostringstream defect;
  render::Defect(defect, d);
  EXPECT_EQ(defect.str(),
            "# Defect DF-9:  Spaces kept \n\n- **Criticality:** low\n- **Priority:** 0\n- **Flags:** archived\n"
            "- **Assignees:** ann, bo\n- **ID:** d1\n\n## Description\n\n_none_\n\n"
            "## Linked to\n\n_none_\n\n## Comments\n\n_none_\n");
}

}  // namespace
}  // namespace trevok::cli
