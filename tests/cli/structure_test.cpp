// The component, capability, test, campaign and context commands driven in-process
// against the fake server: byte-exact tables, trees and pages, JSON keys in order,
// argument checks that cost no request, exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "harness.h"
#include "product_fixture.h"
#include "seed_builder.h"

namespace trevok::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Result;

// Prefix of the request paths that the write checks spell out. It names product p1, the one
// product in the seed, so the two have to change together.
const std::string PP = "/api/v1/products/p1";
// Spelled out in full because commands are given FR-1 while the request body must carry this ID.
// The link check therefore proves that the identifier was resolved before sending.
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";
// Longer than eight characters on purpose: lists print it as tc2aaaaa, and the prefix tc2a is
// enough to address it. Its first characters must stay different from tc1, or that prefix lookup
// would prove nothing.
const std::string TC2 = "tc2aaaaa-0000-4000-8000-000000000002";

// Builds the product that the expected texts below are written against, so a changed value here
// shows up in several of them. Position in the chain matters: capabilityIds, verifies,
// constraintIds and environments extend the item added just before them. That is why FR-1 and AC-1
// belong to Statement import while FR-2 and AC-2 do not. Several entries exist for edge cases: a
// description with a line break, a capability without a component, a sprint that ends at noon, and
// a result whose test case ID is empty and whose defect is not in the seed.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product(
          "p1", "Ledger",
          {{"description", "Books for *small* shops."}, {"workflow_mode", "kanban"}, {"estimation_mode", "points"}})
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-ac", "constraint", "Architecture", "AC", 3)
      .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
      .status("st-prog", "requirement", "In Progress", 2)
      .status("st-done", "requirement", "Done", 3, testing::Seed::Closed)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .sprint("sp1", "Sprint 4", "active",
              {{"start_date", "2026-01-05T00:00:00Z"}, {"end_date", "2026-01-19T12:00:00Z"}})
      .environment("env-stg", "Staging")
      .component("comp-bank", "Banking", {{"description", "Reads statements\ninto the ledger"}})
      .component("comp-web", "Web app")
      .capability("cap-import", "Statement import", "comp-bank", {{"description", "Files in"}})
      .capability("cap-bill", "Billing Engine")
      .requirement(FR1, "FR-1", "Import statements", {{"is_active", true}, {"status_id", "st-prog"}})
      .capabilityIds({"cap-import"})
      .requirement("r2aaaaaa-0000-4000-8000-000000000002", "FR-2", "Export", {{"is_coarse", true}})
      .constraint("ac1", "AC-1", "Integer amounts", {{"category_id", "cat-ac"}, {"compliance_state", "met"}})
      .capabilityIds({"cap-import"})
      .constraint("ac2", "AC-2", "UTF-8 only", {{"category_id", "cat-ac"}})
      .testCase("tc1", "Import a CAMT file", "automatic",
                {{"test_identifier", "bank.TestImport"},
                 {"component_id", "comp-bank"},
                 {"capability_id", "cap-import"},
                 {"description", "Reads a file."}})
      .verifies(FR1, "definition_of_done")
      .constraintIds({"ac1"})
      .environments({"env-stg"})
      .testCase(TC2, "Log in", "manual")
      .campaign("camp1", "Beta", "active", {{"starts_at", "2026-01-19T00:00:00Z"}, {"ends_at", "2026-02-02T00:00:00Z"}})
      .result("tc1", "camp1", "failed", "2026-01-20T10:00:00Z", {{"environment_id", "env-stg"}, {"defect_id", "d1"}})
      .result("", "camp1", "blocked", "", {{"test_title", "Old test"}, {"defect_id", "d9aaaaaa-gone"}})
      .result(TC2, "camp1", "passed", "2026-01-20T12:00:00Z")
      .defect("d1", "DF-1", "Umlauts break", {{"criticality", "high"}})
      .link("capability", "cap-import")
      .link("test_case", "tc1");
}

// Fixture for the tests below. GoogleTest constructs a new object for each test, so seed() runs
// again each time and a test may rewrite the store or send writes without preparing data for the
// next one.
class Structure : public testing::ProductCommands {
 protected:
  Structure() : ProductCommands(seed()) {}
};

TEST_F(Structure, TreeAsTableMarkdownAndJson) {
  Result r = run({"component", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Covers both kinds of gap: Web app has no capability and gets a dash, while Billing Engine has
  // no component and is listed last under a product-level row. Column width follows the widest
  // cell plus two spaces, here the 15 characters of "(product level)" plus 2, so a longer
  // component name in the seed would shift each row.
  EXPECT_EQ(r.out,
            "COMPONENT        CAPABILITY\n"
            "Banking          Statement import\n"
            "Web app          -\n"
            "(product level)  Billing Engine\n");
  // The seeded Banking description holds a line break, which must come out as a space, since a raw
  // break would split the list item. Entries without a description end after the name, with no
  // dash.
  const std::string tree =
      "- **Banking** \u2014 Reads statements into the ledger\n"
      "  - Statement import \u2014 Files in\n"
      "- **Web app**\n"
      "- **Product level**\n"
      "  - Billing Engine\n";
  // Asked through the capability command, while the table came from the component command: both
  // print the same tree.
  EXPECT_EQ(run({"capability", "list", "-o", "md"}).out, tree);
  r = run({"component", "list", "-o", "json"});
  // The ordered JSON type keeps keys as they were received. The plain one would sort them, and the
  // dump comparisons below could no longer detect a changed key order.
  auto j = nlohmann::ordered_json::parse(r.out);
  // An empty capability list stays in the output as [], whereas a missing description leaves its
  // key out altogether.
  EXPECT_EQ(j["components"][1].dump(), R"({"id":"comp-web","name":"Web app","capabilities":[]})");
  EXPECT_EQ(j["product_level_capabilities"].dump(), R"([{"id":"cap-bill","name":"Billing Engine"}])");

  // Edits the fake server's data directly, so both lists are empty without any delete command
  // being run. Both have to go, because a capability without a component would still produce a
  // product-level row.
  server.withStore([](nlohmann::json& st) {
    st["products"][0]["components"] = nlohmann::json::array();
    st["products"][0]["capabilities"] = nlohmann::json::array();
  });
  EXPECT_EQ(run({"component", "list"}).out, "No components or capabilities defined.\n");
  EXPECT_EQ(run({"component", "list", "-o", "md"}).out, "_No components or capabilities defined._\n");
}

// Expected page for cap-import, shared by the default and the Markdown format. IDs from the seed
// appear resolved to names, such as st-prog as In Progress and cat-ac as Architecture. DF-1 shows
// the status New although the seed gives it none, and priorities not set in the seed print as 0. A
// section without entries keeps its heading and says _none_.
const char* kCapabilityPage =
    "# Capability: Statement import\n"
    "\n"
    "- **Component:** Banking\n"
    "- **ID:** cap-import\n"
    "\n"
    "## Description\n"
    "\n"
    "Files in\n"
    "\n"
    "## Requirements\n"
    "\n"
    "| ID | Kind | Title | Status | Prio | Flags |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| FR-1 | requirement | Import statements | In Progress | 0 | active |\n"
    "\n"
    "## Constraints\n"
    "\n"
    "| ID | Title | Category | Compliance | Prio |\n"
    "| --- | --- | --- | --- | --- |\n"
    "| AC-1 | Integer amounts | Architecture | met | 0 |\n"
    "\n"
    "## Test cases\n"
    "\n"
    "| ID | Title | Mode | Test identifier | Capability |\n"
    "| --- | --- | --- | --- | --- |\n"
    "| tc1 | Import a CAMT file | automatic | bank.TestImport | Statement import |\n"
    "\n"
    "## Defects\n"
    "\n"
    "| ID | Title | Criticality | Status | Prio | Flags |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| DF-1 | Umlauts break | high | New | 0 |  |\n"
    "\n"
    "## Comments\n"
    "\n"
    "_none_\n";

TEST_F(Structure, CapabilityPageForEveryTextFormat) {
  // The name arrives as two separate arguments, as a shell passes it without quotes, and must be
  // joined before the lookup. The next call reaches the same page by ID.
  Result r = run({"capability", "show", "Statement", "import"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kCapabilityPage);
  EXPECT_EQ(run({"capability", "show", "cap-import", "-o", "md"}).out, kCapabilityPage);
  r = run({"capability", "show", "Nothing"});
  // A name that matches nothing exits with 3, distinct from the 1 that wrong arguments give.
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no capability matches \"Nothing\"\n");
}

// The commands run against one store and build on each other: Export is created under Banking,
// Banking is then deleted, and Export must still be there to be deleted by name. Each step checks
// its printed result; the requests are compared together at the end, so inserting or reordering a
// step means updating that list too.
TEST_F(Structure, WritesPrintTheirResult) {
  Result r = run({"component", "create", "--name", "Payments"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "COMPONENT  CAPABILITY\nPayments   -\n");
  // An empty --body is a value, not an absent flag: it clears the description. The request carries
  // that one field and leaves the name out, so an update touches no more than what was given.
  r = run({"component", "update", "Web", "app", "--body", "", "-o", "md"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "- **Web app**\n");
  // An empty --component detaches the capability from its component. The page printed afterwards
  // goes straight from the heading to the ID, without a Component line.
  r = run({"capability", "update", "Statement", "import", "--component", ""});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("# Capability: Statement import\n\n- **ID:** cap-import\n\n"));
  // The component is given in lower case and still matches Banking; the output shows the stored
  // spelling.
  r = run({"capability", "create", "--name", "Export", "--component", "banking", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto made = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(made["component"], "Banking");
  // The ID of the new capability is not known beforehand, so it is taken from the output and
  // reused in the delete checks below.
  const std::string exportID = made["id"];
  // The leading words form the capability name and the trailing identifiers are the items to link.
  // Each item becomes its own request, and the two kinds go opposite ways: the requirement is
  // posted under the capability, the capability under the constraint.
  r = run({"capability", "link", "Billing", "Engine", "FR-1", "AC-2"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = run({"component", "delete", "Banking", "--yes"});
  EXPECT_EQ(r.out, "Deleted component \"Banking\".\n");
  r = run({"capability", "delete", "Export", "--yes", "-o", "json"});
  EXPECT_EQ(r.out, "{\n  \"id\": \"" + exportID + "\",\n  \"title\": \"Export\"\n}\n");
  // Compares exact order and count: seven commands give eight writes, because the link command
  // sends two. The lookups that turn names into IDs are reads and do not appear here.
  EXPECT_THAT(
      writes(),
      ElementsAre("POST " + PP + R"(/components {"name":"Payments","description":""})",
                  "PATCH " + PP + R"(/components/comp-web {"description":""})",
                  "PATCH " + PP + R"(/capabilities/cap-import {"component_id":""})",
                  "POST " + PP + R"(/capabilities {"name":"Export","description":"","component_id":"comp-bank"})",
                  "POST " + PP + R"(/capabilities/cap-bill/requirements {"requirement_id":")" + FR1 + "\"}",
                  "POST " + PP + R"(/constraints/ac2/capabilities {"capability_id":"cap-bill"})",
                  "DELETE " + PP + "/components/comp-bank", "DELETE " + PP + "/capabilities/" + exportID));
}

TEST_F(Structure, MisuseFailsBeforeAnyRequest) {
  // The expected text leaves out the "trevok: " prefix and the final line break, which the loop
  // adds. Each argument list needs at least two entries, because the failure message below reads
  // the first two.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"component", "create"}, "--name is required"},
      {{"capability", "create", "--name", "  "}, "--name is required"},
      {{"component", "list", "x"}, "component list takes no arguments"},
      {{"component", "update", "--name", "x"},
       "usage: trevok component update <name|ID> [--name \u2026] [--body \u2026]"},
      {{"capability", "update"},
       "usage: trevok capability update <name|ID> [--name \u2026] [--component \u2026] [--body \u2026]"},
      {{"component", "delete", "Banking"}, "deleting a component cannot be undone; pass --yes to confirm"},
      {{"capability", "delete", "--yes"}, "usage: trevok capability delete <name|ID> --yes"},
      {{"capability", "show"}, "usage: trevok capability show <name|ID>"},
      {{"capability", "link", "FR-1"}, "usage: trevok capability link <capability> <FR-12|AC-3>\u2026"},
      {{"capability", "unlink", "Billing"}, "usage: trevok capability unlink <capability> <FR-12|AC-3>\u2026"},
      {{"test", "list", "--automatic", "--manual"}, "--automatic and --manual are mutually exclusive"},
      {{"test", "show"}, "usage: trevok test show <test identifier|short ID|ID>"},
      {{"test", "link", "tc1"}, "give --req, --constraint, --capability or --component"},
      {{"test", "unlink", "--req", "FR-1"},
       "usage: trevok test unlink <test> [--req FR-12] [--constraint SC-30] [--capability \u2026] [--component "
       "\u2026]"},
      {{"context", "now"}, "context takes no arguments"},
  };
  // The cases share one server and its log is checked once afterwards. A command that looked up a
  // name before checking its arguments would therefore fail the test, even if its message and exit
  // code were right.
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.code, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, "trevok: " + c.err + "\n");
  }
  EXPECT_THAT(server.lines(), IsEmpty());
}

TEST_F(Structure, TestListInEveryFormat) {
  Result r = run({"test", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // IDs are cut to eight characters, so the long one shows as tc2aaaaa while tc1 stays whole.
  // Missing identifiers and capabilities print as a dash, which keeps the columns filled.
  EXPECT_EQ(r.out,
            "ID        TITLE               MODE       TEST IDENTIFIER  CAPABILITY\n"
            "tc1       Import a CAMT file  automatic  bank.TestImport  Statement import\n"
            "tc2aaaaa  Log in              manual     -                -\n");
  EXPECT_EQ(run({"test", "list", "--manual", "-o", "md"}).out,
            "| ID | Title | Mode | Test identifier | Capability |\n"
            "| --- | --- | --- | --- | --- |\n"
            "| tc2aaaaa | Log in | manual | - | - |\n");
  // JSON carries the full ID next to the short one, and names instead of IDs for component and
  // capability. With a limit of 1 the result is still an array.
  EXPECT_EQ(run({"test", "list", "--limit", "1", "-o", "json"}).out,
            "[\n  {\n    \"id\": \"tc1\",\n    \"short_id\": \"tc1\",\n    \"title\": \"Import a CAMT file\",\n"
            "    \"mode\": \"automatic\",\n    \"test_identifier\": \"bank.TestImport\",\n"
            "    \"component\": \"Banking\",\n    \"capability\": \"Statement import\"\n  }\n]\n");
  EXPECT_EQ(run({"test", "list", "--search", "none"}).out, "No matching test cases.\n");
  EXPECT_EQ(run({"test", "list", "--search", "none", "-o", "md"}).out, "_No matching test cases._\n");
  // A negative limit must not cut the list: the output is as long as without the option. Only the
  // lengths are compared.
  EXPECT_EQ(run({"test", "list", "--limit", "-1"}).out.size(), run({"test", "list"}).out.size());
}

// Expected page for tc1. The link kind definition_of_done is printed with spaces, and of the three
// results in the campaign only the one belonging to this test case is listed. DF-1 appears because
// the seed links it to both the capability and this test case.
const char* kTestCasePage =
    "# Test case tc1: Import a CAMT file\n"
    "\n"
    "- **Mode:** automatic\n"
    "- **Test identifier:** bank.TestImport\n"
    "- **Component:** Banking\n"
    "- **Capability:** Statement import\n"
    "- **Environments:** Staging\n"
    "- **ID:** tc1\n"
    "\n"
    "## Description\n"
    "\n"
    "Reads a file.\n"
    "\n"
    "## Covers\n"
    "\n"
    "- FR-1 Import statements (definition of done)\n"
    "\n"
    "## Verifies constraints\n"
    "\n"
    "- AC-1 Integer amounts\n"
    "\n"
    "## Results\n"
    "\n"
    "| Campaign | Campaign status | Environment | Result | Executed |\n"
    "| --- | --- | --- | --- | --- |\n"
    "| Beta | active | Staging | failed | 2026-01-20T10:00:00Z |\n"
    "\n"
    "## Defects\n"
    "\n"
    "| ID | Title | Criticality | Status | Prio | Flags |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| DF-1 | Umlauts break | high | New | 0 |  |\n"
    "\n"
    "## Documents\n"
    "\n"
    "_none_\n"
    "\n"
    "## Comments\n"
    "\n"
    "_none_\n";

TEST_F(Structure, TestPageAndLinks) {
  Result r = run({"test", "show", "bank.TestImport"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kTestCasePage);

  // Drops the requests logged so far, so the checks below see only what the link commands send.
  server.clearLog();
  // Mixes a link that exists (FR-1) with one that does not (Billing Engine). The command must
  // check both before it sends anything; otherwise FR-1 would already be unlinked when the error
  // is reported.
  r = run({"test", "unlink", "tc1", "--req", "FR-1", "--capability", "Billing Engine"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: test case is not linked to capability \"Billing Engine\"\n");
  EXPECT_THAT(writes(), IsEmpty());

  // The prefix tc2a stands for the full ID, and the comma-separated value is split into two
  // constraints with one POST each. The component is a field of the test case, so it goes out as a
  // PATCH after them.
  r = run({"test", "link", "tc2a", "--constraint", "AC-1,AC-2", "--component", "Web app", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(r.out)["component"], "Web app");
  EXPECT_THAT(writes(), ElementsAre("POST " + PP + "/test-cases/" + TC2 + R"(/constraints {"constraint_id":"ac1"})",
                                    "POST " + PP + "/test-cases/" + TC2 + R"(/constraints {"constraint_id":"ac2"})",
                                    "PATCH " + PP + "/test-cases/" + TC2 + R"( {"component_id":"comp-web"})"));
  r = run({"test", "show", "nothing"});
  EXPECT_EQ(r.code, 3);
}

TEST_F(Structure, CampaignStatusPageAndNoActiveCampaign) {
  Result r = run({"campaign", "status"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Without a name the active campaign is chosen. The three seeded results give one passed, one
  // failed and one blocked; the passed one stays out of the attention table. The result without a
  // test case falls back to its stored title, marked as deleted, and its unknown defect
  // d9aaaaaa-gone is shown by its first eight characters. The planned dates lie at midnight and
  // lose their time.
  EXPECT_EQ(r.out,
            "# Campaign: Beta\n"
            "\n"
            "- **Status:** active\n"
            "- **Verdict:** failing\n"
            "- **Planned:** 2026-01-19 \u2013 2026-02-02\n"
            "- **Results:** 3 total \u2014 1 passed, 1 failed, 1 blocked\n"
            "\n"
            "## Needs attention\n"
            "\n"
            "| Test case | Test identifier | Environment | Result | Defect |\n"
            "| --- | --- | --- | --- | --- |\n"
            "| Import a CAMT file | bank.TestImport | Staging | failed | DF-1 |\n"
            "| Old test (deleted) | - | - | blocked | d9aaaaaa |\n");

  // Closes the only campaign, so none is active any more, and clears its end date for the last
  // check of this test.
  server.withStore([](nlohmann::json& st) {
    st["products"][0]["campaigns"][0]["status"] = "closed";
    st["products"][0]["campaigns"][0]["ends_at"] = "";
  });
  r = run({"campaign", "status"});
  // Having no active campaign is a normal answer, not a failure: exit code 0, and in JSON a null
  // campaign together with the message.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "no testing campaign is active\n");
  EXPECT_EQ(run({"campaign", "status", "-o", "json"}).out,
            "{\n  \"campaign\": null,\n  \"message\": \"no testing campaign is active\"\n}\n");
  // A campaign given by name is found even when closed and in different case. Without an end date
  // the period shows the start alone, with no trailing dash.
  r = run({"campaign", "status", "beta"});
  EXPECT_THAT(r.out, ::testing::HasSubstr("- **Planned:** 2026-01-19\n"));
}

// Expected briefing for the full seed. The backlog counts FR-1 and FR-2 as open and one as needing
// refinement, which is FR-2, marked coarse; only FR-1 is active and so in progress. The sprint
// starts at midnight and prints as a date, but ends at 12:00 and keeps its full timestamp. The
// board order lists the requirement statuses and not New, which belongs to defects. AC-2 has no
// compliance state in the seed and reads not_assessed.
const char* kBriefing =
    "# Product: Ledger\n"
    "\n"
    "Books for *small* shops.\n"
    "\n"
    "- **Workflow mode:** kanban\n"
    "- **Estimation:** points\n"
    "- **Statuses (board order):** Open \u2192 In Progress \u2192 Done\n"
    "- **Product ID:** p1\n"
    "\n"
    "## Structure (components \u2192 capabilities)\n"
    "\n"
    "- **Banking** \u2014 Reads statements into the ledger\n"
    "  - Statement import \u2014 Files in\n"
    "- **Web app**\n"
    "- **Product level**\n"
    "  - Billing Engine\n"
    "\n"
    "## Constraints\n"
    "\n"
    "| ID | Title | Category | Compliance | Prio |\n"
    "| --- | --- | --- | --- | --- |\n"
    "| AC-1 | Integer amounts | Architecture | met | 0 |\n"
    "| AC-2 | UTF-8 only | Architecture | not_assessed | 0 |\n"
    "\n"
    "## Current work\n"
    "\n"
    "- **Active sprint:** Sprint 4 (2026-01-05 \u2013 2026-01-19T12:00:00Z)\n"
    "- **Open backlog:** 2 requirements, 0 tasks (1 need refinement)\n"
    "\n"
    "### In progress (active, not closed)\n"
    "\n"
    "| ID | Kind | Title | Status | Prio | Flags |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| FR-1 | requirement | Import statements | In Progress | 0 | active |\n"
    "\n"
    "## Open defects\n"
    "\n"
    "| ID | Title | Criticality | Status | Prio | Flags |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| DF-1 | Umlauts break | high | New | 0 |  |\n"
    "\n"
    "## Testing\n"
    "\n"
    "- **Active campaign:** Beta\n"
    "- **Status:** active\n"
    "- **Verdict:** failing\n"
    "- **Planned:** 2026-01-19 \u2013 2026-02-02\n"
    "- **Results:** 3 total \u2014 1 passed, 1 failed, 1 blocked\n"
    "\n"
    "## Next steps\n"
    "\n"
    "- `trevok req show <ID>` \u2014 full requirement with definition of done, tests and defects\n"
    "- `trevok req list --open` / `trevok defect list --open` \u2014 the full lists\n"
    "- `trevok constraint show <ID>`, `trevok capability show <name>`, `trevok test show <test identifier>`\n";

TEST_F(Structure, BriefingPage) {
  Result r = run({"context"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kBriefing);
  EXPECT_EQ(run({"context", "-o", "md"}).out, kBriefing);

  server.withStore([](nlohmann::json& st) {
    // Has to be a reference: a copy would be emptied while the stored product stayed as it was.
    auto& p = st["products"][0];
    // Statuses are not among the emptied lists, so the board order must still be printed in full
    // below.
    for (const char* key :
         {"components", "capabilities", "constraints", "sprints", "requirements", "defects", "campaigns"})
      p[key] = nlohmann::json::array();
    p["description"] = "";
  });
  r = run({"context"});
  // Headings stay for an empty product and each section says that it has nothing, but the sprint
  // line and the campaign details disappear. The backlog line remains with zeros.
  EXPECT_EQ(r.out,
            "# Product: Ledger\n\n_none_\n\n"
            "- **Workflow mode:** kanban\n- **Estimation:** points\n"
            "- **Statuses (board order):** Open \u2192 In Progress \u2192 Done\n- **Product ID:** p1\n\n"
            "## Structure (components \u2192 capabilities)\n\n_No components or capabilities defined._\n\n"
            "## Constraints\n\n_none_\n\n"
            "## Current work\n\n- **Open backlog:** 0 requirements, 0 tasks (0 need refinement)\n\n"
            "### In progress (active, not closed)\n\n_none_\n\n"
            "## Open defects\n\n_none_\n\n"
            "## Testing\n\nNo testing campaign is active.\n\n"
            "## Next steps\n\n"
            "- `trevok req show <ID>` \u2014 full requirement with definition of done, tests and defects\n"
            "- `trevok req list --open` / `trevok defect list --open` \u2014 the full lists\n"
            "- `trevok constraint show <ID>`, `trevok capability show <name>`, `trevok test show <test identifier>`\n");
}

// The JSON briefing writes its current work item by item: the whole must still be the one
// indented text, its keys in order.
TEST_F(Structure, BriefingAsJSON) {
  Result r = run({"context", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto j = nlohmann::ordered_json::parse(r.out);
  // Parsing and writing the text again with an indent of two must reproduce it byte for byte,
  // including the final line break. A wrong indent or separator in a part written separately would
  // show up here, although the text would still parse.
  EXPECT_EQ(r.out, j.dump(2) + "\n");
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"product", "workflow", "structure", "constraints", "active_sprint",
                                            "in_progress", "backlog", "open_defects", "active_campaign"}));
  // FR-2 is not active and must be missing. The dump also fixes the key order inside an item,
  // which the check of the top-level keys does not reach.
  EXPECT_EQ(j["in_progress"].dump(),
            R"([{"id":"r1aaaaaa-0000-4000-8000-000000000001","identifier":"FR-1","kind":"requirement",)"
            R"("title":"Import statements","category":"Functional","status":"In Progress","status_closed":false,)"
            R"("priority":0,"active":true,"coarse":false}])");
}

}  // namespace
}  // namespace trevok::cli
