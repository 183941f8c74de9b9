// The req, task and comment commands driven in-process against the fake server:
// byte-exact tables and pages, JSON keys in order, argument and flag checks that cost no
// request, exit codes, and the request economy of a long list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "harness.h"
#include "product_fixture.h"
#include "seed_builder.h"

namespace trevok::cli {
namespace {

using fake::FakeServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Result;
using testing::Sandbox;

// Prefix of the request lines the tests expect. It ends in p1, the product id that seed() creates,
// so the two must change together.
const std::string PP = "/api/v1/products/p1";
// Full ids of FR-1, FR-3 and MT-1. Commands are given the short identifiers, while request lines
// and bodies must carry these, which is how the tests see that an item was resolved.
const std::string R1 = "r1aaaaaa-0000-4000-8000-000000000001";
const std::string R3 = "r3aaaaaa-0000-4000-8000-000000000003";
const std::string T3 = "t3aaaaaa-0000-4000-8000-000000000003";

// Builds the data behind the expected texts in this suite. Order matters in the chain:
// capabilityIds, assignees, document, verifies and link follow the item they belong to, so moving
// one changes which page shows it. Several entries are edge cases: FR-2 has a pipe and a newline
// in its title, FR-3 has a status id that matches no seeded status, cap-vat and cap-vat2 share a
// prefix, and one comment has an empty author.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .user("tok-view", "u-cara", "cara")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .member("u-ben", "ben", "developer")
      .member("u-cara", "cara", "viewer")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Development task", "DT", 1)
      .category("cat-mt", "task", "Maintenance", "MT", 2)
      .status("st-draft", "requirement", "Draft", 1, testing::Seed::Default)
      .status("st-prog", "requirement", "In Progress", 2)
      .status("st-done", "requirement", "Done", 3, testing::Seed::Closed)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .sprint("sp4", "Sprint 4", "active")
      .milestone("m1", "Beta")
      .component("comp-bank", "My Component")
      .capability("cap-import", "Statement import", "comp-bank")
      .capability("cap-vat", "VAT return")
      .capability("cap-vat2", "VAT filing")
      .requirement(R1, "FR-1", "Import statements",
                   {{"category_id", "cat-fr"},
                    {"description", "Upload a CAMT file.\n"},
                    {"definition_of_done", "- all entries"},
                    {"status_id", "st-prog"},
                    {"priority", 1},
                    {"is_active", true},
                    {"is_coarse", true},
                    {"sprint_id", "sp4"},
                    {"milestone_id", "m1"},
                    {"estimation", "5"}})
      .capabilityIds({"cap-import"})
      .assignees({"u-ann", "u-ben"})
      .document("doc-1", "DOC-1", "Bank formats")
      .requirement("r2aaaaaa-0000-4000-8000-000000000002", "FR-2", "Reject | unbalanced\nentries",
                   {{"category_id", "cat-fr"}, {"status_id", "st-done"}, {"is_active", true}})
      .requirement(R3, "FR-3", "Match payments", {{"category_id", "cat-fr"}, {"status_id", "unknown"}})
      .task("t1aaaaaa-0000-4000-8000-000000000001", "DT-1", "Parse CAMT entries",
            {{"category_id", "cat-dt"}, {"parent_id", R1}, {"status_id", "st-prog"}, {"is_active", true}})
      .task(T3, "MT-1", "Upgrade the PDF library",
            {{"category_id", "cat-mt"}, {"parent_id", R1}, {"status_id", "st-draft"}})
      .testCase("c1aaaaaa-0000-4000-8000-000000000001", "CAMT sample", "automatic",
                {{"test_identifier", "TestImport/camt"}, {"capability_id", "cap-import"}})
      .verifies(R1)
      .testCase("c2aaaaaa-0000-4000-8000-000000000002", "Upload by hand", "manual")
      .verifies(R1)
      .defect("d1aaaaaa-0000-4000-8000-000000000001", "DF-1", "Umlaut stops import",
              {{"criticality", "high"}, {"priority", 2}, {"status_id", "st-new"}, {"is_active", true}})
      .link("requirement", "t1aaaaaa-0000-4000-8000-000000000001")
      .comment("requirement", R1, "u-ann", "\n  Start with CAMT.\n\n", "2026-01-05T09:00:00Z")
      .comment("requirement", R1, "", "Old note.", "2026-01-04T09:00:00Z");
}

// GoogleTest constructs a new fixture for each TEST_F, so seed() is passed in anew each time and a
// test may archive or delete items without disturbing the next.
class Backlog : public testing::ProductCommands {
 protected:
  Backlog() : ProductCommands(seed()) {}
};

// Checks the list in its three output formats, then the filters, then the arguments it rejects.
TEST_F(Backlog, ListInEveryFormat) {
  Result r = run({"req", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Columns are as wide as their longest cell plus two spaces. The newline in FR-2's title becomes
  // a space, so a row stays on one line. The last column is not padded, but the one before it is:
  // a row without flags ends in "0" and five spaces, four for the width of PRIO and two for the
  // gap, less the digit.
  EXPECT_EQ(r.out,
            "ID    KIND         TITLE                        STATUS       PRIO  FLAGS\n"
            "FR-1  requirement  Import statements            In Progress  1     active,coarse\n"
            "FR-2  requirement  Reject | unbalanced entries  Done         0     active,closed\n"
            "FR-3  requirement  Match payments               -            0     \n"
            "DT-1  task         Parse CAMT entries           In Progress  0     active\n"
            "MT-1  task         Upgrade the PDF library      Draft        0     \n");

  r = run({"req", "list", "--kind", "requirement", "-o", "md"});
  // In Markdown the pipe in FR-2's title is escaped, as it would otherwise open another cell.
  // Empty flags give an empty cell, while a status that can't be resolved shows as "-".
  EXPECT_EQ(r.out,
            "| ID | Kind | Title | Status | Prio | Flags |\n"
            "| --- | --- | --- | --- | --- | --- |\n"
            "| FR-1 | requirement | Import statements | In Progress | 1 | active,coarse |\n"
            "| FR-2 | requirement | Reject \\| unbalanced entries | Done | 0 | active,closed |\n"
            "| FR-3 | requirement | Match payments | - | 0 |  |\n");

  // The search ignores case: "camt" finds "Parse CAMT entries". FR-1 has CAMT only in its
  // description and is not returned, so a match there does not count.
  r = run({"req", "list", "--search", "camt", "-o", "json"});
  EXPECT_EQ(r.out,
            "[\n  {\n"
            "    \"id\": \"t1aaaaaa-0000-4000-8000-000000000001\",\n"
            "    \"identifier\": \"DT-1\",\n"
            "    \"kind\": \"task\",\n"
            "    \"title\": \"Parse CAMT entries\",\n"
            "    \"category\": \"Development task\",\n"
            "    \"status\": \"In Progress\",\n"
            "    \"status_closed\": false,\n"
            "    \"priority\": 0,\n"
            "    \"active\": true,\n"
            "    \"coarse\": false\n"
            "  }\n]\n");

  // An empty result is still a valid answer in each format: a sentence for table and md, and an
  // empty array for json, so that a script can parse it.
  for (const char* format : {"table", "md", "json"}) {
    r = run({"req", "list", "--search", "nothing", "-o", format});
    EXPECT_EQ(r.out, std::string(format) == "table" ? "No matching requirements or tasks.\n"
                     : std::string(format) == "md"  ? "_No matching requirements or tasks._\n"
                                                    : "[]\n");
  }
  // The limit counts rows left after the filter. FR-2 is closed and drops out, so two rows means
  // FR-1 and FR-3, not FR-1 alone. FR-3 counts as open although its status is unknown. The title
  // column also shrinks to the rows that are printed.
  r = run({"req", "list", "--open", "--limit", "2"});
  EXPECT_EQ(r.out,
            "ID    KIND         TITLE              STATUS       PRIO  FLAGS\n"
            "FR-1  requirement  Import statements  In Progress  1     active,coarse\n"
            "FR-3  requirement  Match payments     -            0     \n");

  server.clearLog();
  // "Closed" is a property of the status Done, not a status name. The known names are those for
  // requirements; New, seeded for defects, is not offered.
  r = run({"req", "list", "--status", "Closed"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: unknown status \"Closed\"; known: Draft, In Progress, Done\n");
  r = run({"req", "list", "--archived", "all"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: unknown archived option \"all\" (want include or only)\n");
  r = run({"req", "list", "extra"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: req list takes no arguments\n");
}

// The task group works on tasks alone: it has no flag to choose another kind, and an identifier of
// a requirement counts as not found.
TEST_F(Backlog, TheTaskGroupHoldsItsKind) {
  Result r = run({"task", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID    KIND  TITLE                    STATUS       PRIO  FLAGS\n"
            "DT-1  task  Parse CAMT entries       In Progress  0     active\n"
            "MT-1  task  Upgrade the PDF library  Draft        0     \n");
  // The kind travels as a query parameter, so the server does the narrowing.
  EXPECT_THAT(server.lines(), ::testing::Contains("GET " + PP + "/requirements?kind=task"));

  server.clearLog();
  // Flags that the req group accepts but the task group does not define. Each case must end with
  // the offending flag and its value, because the check below picks the flag by its position from
  // the end.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"task", "list", "--kind", "requirement"},
        std::vector<std::string>{"task", "create", "--title", "x", "--capability", "VAT return"},
        std::vector<std::string>{"task", "create", "--title", "x", "--kind", "requirement"}}) {
    r = run(args);
    EXPECT_EQ(r.code, 1) << args[2];
    // The second last argument is the flag. For "--capability" substr(2) drops both dashes, and
    // the message puts a single one back: "-capability". Only the start of the error output is
    // compared, so text after that line is left open.
    EXPECT_THAT(r.err,
                ::testing::StartsWith("flag provided but not defined: -" + args[args.size() - 2].substr(2) + "\n"));
  }
  EXPECT_THAT(server.requests(), IsEmpty());

  // FR-1 exists, but as a requirement. The task group answers with exit code 3, the code for no
  // match, and prints nothing to stdout; the req group finds the same item.
  r = run({"task", "show", "FR-1"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no task matches \"FR-1\"\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run({"req", "show", "FR-1"}).code, 0);

  server.clearLog();
  r = run({"task", "status", "FR-1", "Done"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no task matches \"FR-1\"\n");
  r = run({"task", "delete", "FR-1", "--yes"});
  EXPECT_EQ(r.code, 3);
  // Finding out that FR-1 is no task may take reads, so only writes are ruled out here, not
  // requests as a whole.
  EXPECT_THAT(writes(), IsEmpty());

  // The same command with --yes ended in code 3 above. Without it the result is 1, which shows
  // that confirmation is checked before the item is looked up.
  r = run({"task", "delete", "FR-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: deleting a task cannot be undone; pass --yes to confirm\n");
}

// The full page for FR-1 as seeded. Both tasks appear under Children through their parent_id. DF-1
// is linked to the task DT-1, so Defects stays empty here: a parent does not show the defects of
// its children. Test case ids are cut to eight characters and missing cells become "-". Comment
// bodies lose their surrounding blank space, and an empty author is shown as "deleted user".
const char* kRequirementPage =
    "# FR-1 Import statements\n"
    "\n"
    "- **Kind:** requirement\n"
    "- **Category:** Functional\n"
    "- **Status:** In Progress\n"
    "- **Priority:** 1\n"
    "- **Flags:** active,coarse (needs refinement)\n"
    "- **Estimation:** 5\n"
    "- **Sprint:** Sprint 4\n"
    "- **Milestone:** Beta\n"
    "- **Assignees:** ann, ben\n"
    "- **ID:** r1aaaaaa-0000-4000-8000-000000000001\n"
    "\n"
    "## Description\n"
    "\n"
    "Upload a CAMT file.\n"
    "\n"
    "## Definition of done\n"
    "\n"
    "- all entries\n"
    "\n"
    "## Children\n"
    "\n"
    "| ID | Kind | Title | Status | Prio | Flags |\n"
    "| --- | --- | --- | --- | --- | --- |\n"
    "| DT-1 | task | Parse CAMT entries | In Progress | 0 | active |\n"
    "| MT-1 | task | Upgrade the PDF library | Draft | 0 |  |\n"
    "\n"
    "## Capabilities\n"
    "\n"
    "- Statement import\n"
    "\n"
    "## Test cases\n"
    "\n"
    "| ID | Title | Mode | Test identifier | Capability |\n"
    "| --- | --- | --- | --- | --- |\n"
    "| c1aaaaaa | CAMT sample | automatic | TestImport/camt | Statement import |\n"
    "| c2aaaaaa | Upload by hand | manual | - | - |\n"
    "\n"
    "## Defects\n"
    "\n"
    "_none_\n"
    "\n"
    "## Documents\n"
    "\n"
    "- DOC-1 Bank formats\n"
    "\n"
    "## Comments\n"
    "\n"
    "**ann** (2026-01-05T09:00:00Z):\n"
    "\n"
    "Start with CAMT.\n"
    "\n"
    "**deleted user** (2026-01-04T09:00:00Z):\n"
    "\n"
    "Old note.\n";

TEST_F(Backlog, RequirementPageIsTheSameMarkdownForTableAndMd) {
  // The counter runs on over the whole life of the server, so the test compares the difference and
  // not the value itself.
  int before = server.connections();
  Result r = run({"req", "show", "FR-1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kRequirementPage);
  EXPECT_EQ(server.connections() - before, 1);  // some twenty requests, one connection
  // Lower case "fr-1" must find the same item, and -o md must give the same bytes as the default
  // format.
  EXPECT_EQ(run({"req", "show", "fr-1", "-o", "md"}).out, kRequirementPage);

  // A task: no definition of done, capabilities, test cases or documents; always defects
  // and comments. No children, no Children heading.
  r = run({"task", "show", "DT-1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The Parent line gives identifier and title, although the task stores only the parent's id.
  // DF-1 is listed because seed() links that defect to this task.
  EXPECT_EQ(r.out,
            "# DT-1 Parse CAMT entries\n\n"
            "- **Kind:** task\n"
            "- **Category:** Development task\n"
            "- **Status:** In Progress\n"
            "- **Priority:** 0\n"
            "- **Flags:** active\n"
            "- **Parent:** FR-1 Import statements\n"
            "- **ID:** t1aaaaaa-0000-4000-8000-000000000001\n\n"
            "## Description\n\n_none_\n\n"
            "## Defects\n\n"
            "| ID | Title | Criticality | Status | Prio | Flags |\n"
            "| --- | --- | --- | --- | --- | --- |\n"
            "| DF-1 | Umlaut stops import | high | New | 2 | active |\n\n"
            "## Comments\n\n_none_\n");

  // A requirement with nothing: no Flags line, unknown status left out, empty sections.
  r = run({"req", "show", "FR-3"});
  EXPECT_EQ(r.out,
            "# FR-3 Match payments\n\n"
            "- **Kind:** requirement\n"
            "- **Category:** Functional\n"
            "- **Priority:** 0\n"
            "- **ID:** r3aaaaaa-0000-4000-8000-000000000003\n\n"
            "## Description\n\n_none_\n\n"
            "## Definition of done\n\n_none_\n\n"
            "## Capabilities\n\n_none_\n\n"
            "## Test cases\n\n_none_\n\n"
            "## Defects\n\n_none_\n\n"
            "## Documents\n\n_none_\n\n"
            "## Comments\n\n_none_\n");

  r = run({"req", "show", "FR-3", "-o", "json"});
  // ordered_json keeps the keys in the order of the text. Plain nlohmann::json would sort them by
  // name and hide a change of order.
  auto j = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // FR-3 has almost nothing set, so this shows which keys are written regardless: status and the
  // lists stay, while parent, sprint, milestone, estimation and definition_of_done are left out.
  EXPECT_THAT(keys, ElementsAre("id", "identifier", "kind", "title", "category", "status", "status_closed", "priority",
                                "active", "coarse", "description", "children", "assignees", "capabilities",
                                "test_cases", "defects", "documents", "comments"));
  EXPECT_EQ(j["children"], nlohmann::ordered_json::array());

  r = run({"req", "show", "FR-1", "FR-2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: usage: trevok req show <identifier|ID>\n");
  // The req group searches both kinds, so its message names both, unlike the "no task matches" of
  // the task group.
  r = run({"req", "show", "FR-9"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no requirement or task matches \"FR-9\"\n");
}

TEST_F(Backlog, StatusTakesANameOfSeveralWords) {
  // The words after the item are joined with spaces and compared without regard to case: "In" and
  // "progress" become "In progress", which finds "In Progress" and sends its id, st-prog.
  Result r = run({"req", "status", "FR-3", "In", "progress", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The raw string starts with a space because a logged write consists of method, path and body
  // separated by spaces.
  EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + "/requirements/" + R3 + R"( {"status_id":"st-prog"})"));
  EXPECT_EQ(nlohmann::json::parse(r.out)["status"], "In Progress");

  server.clearLog();
  r = run({"req", "status", "FR-3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: usage: trevok req status <item> <status>\n");
  r = run({"task", "status"});
  EXPECT_EQ(r.err, "trevok: usage: trevok task status <item> <status>\n");
  EXPECT_THAT(server.requests(), IsEmpty());

  // The error lists the known statuses, which have to be read from the server first. So this case
  // rules out writes only, whereas the usage errors above cost no request.
  r = run({"req", "status", "FR-3", "Shipped"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: unknown status \"Shipped\"; known: Draft, In Progress, Done\n");
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(Backlog, CreateChecksFlagsFirstAndSendsTheItem) {
  // Priority takes hexadecimal: "0x2" is sent as the number 2. The capability names are turned
  // into ids and keep the order of the flags, with cap-vat before cap-import.
  Result r = run({"req", "create", "--kind", "requirement", "--title", "File the VAT return", "--capability",
                  "VAT return", "--capability", "Statement import", "--priority", "0x2", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(
      writes(),
      ElementsAre(
          "POST " + PP + "/requirements " +
          R"({"kind":"requirement","title":"File the VAT return","priority":2,"capability_ids":["cap-vat","cap-import"]})"));
  // FR-1 to FR-3 are seeded in this category, so the next identifier is FR-4.
  EXPECT_EQ(nlohmann::json::parse(r.out)["identifier"], "FR-4");

  server.clearLog();
  // A body file named "-" is read from standard input, which the sandbox supplies from this field.
  // It must be set before the run.
  box.inv.stdinData = "Balances *first*.\n";
  r = run({"task", "create", "--title", "Check balances", "--parent", "FR-1", "--category", "MT", "--body-file", "-",
           "--dod", "- done"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The body is compared as text, so key order counts as well. Inside the raw strings \n is a
  // backslash and an n, the JSON escape for the newline read from standard input. The parent FR-1
  // and the category MT are sent as ids.
  EXPECT_THAT(
      writes(),
      ElementsAre(
          "POST " + PP + "/requirements " + R"({"kind":"task","parent_id":")" + R1 +
          R"(","category_id":"cat-mt","title":"Check balances","description":"Balances *first*.\n","definition_of_done":"- done"})"));
  EXPECT_THAT(r.out, ::testing::StartsWith("# MT-2 Check balances\n\n- **Kind:** task\n"));

  server.clearLog();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Mistakes that show in the arguments alone, so none may reach the server. A title of blanks
  // counts as missing.
  std::vector<Case> cases{
      {{"req", "create"}, "trevok: --title is required\n"},
      {{"req", "create", "--title", "  "}, "trevok: --title is required\n"},
      {{"req", "create", "x", "--title", "t"}, "trevok: req create takes no arguments\n"},
      {{"req", "create", "--title", "t", "--body", "a", "--body-file", "-"},
       "trevok: --body and --body-file are mutually exclusive\n"},
  };
  for (const auto& c : cases) {
    r = run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_THAT(server.requests(), IsEmpty());

  // Refusals of the operation are usage errors; an ambiguous capability too.
  r = run({"req", "create", "--title", "t", "--capability", "VAT"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: only requirements are linked to capabilities; a task reaches them through its parent\n");
  // "cap-v" is the beginning of both cap-vat and cap-vat2. An ambiguous reference is an error that
  // names the candidates; the command does not pick the first.
  r = run({"req", "create", "--kind", "requirement", "--title", "t", "--capability", "cap-v"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: \"cap-v\" matches several capabilitys: VAT return, VAT filing\n");
  r = run({"req", "create", "--kind", "story", "--title", "t"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: kind must be task or requirement, not \"story\"\n");
  // A parent that does not exist is a failed lookup and gives 3, while the refusals above give 1.
  r = run({"req", "create", "--title", "t", "--parent", "FR-9"});
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(Backlog, UpdateSendsOnlyTheGivenFlags) {
  // What counts is whether a flag was given, not whether its value is empty or zero. An empty
  // parent is sent to detach the item, and priority 0 is sent to clear the priority.
  Result r = run({"req", "update", "MT-1", "--parent", ""});
  ASSERT_EQ(r.code, 0) << r.err;
  r = run({"task", "update", "MT-1", "--priority", "0"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + "/requirements/" + T3 + R"( {"parent_id":""})",
                                    "PATCH " + PP + "/requirements/" + T3 + R"( {"priority":0})"));
  // r is the output of the second update. It shows the item after both changes, so the Parent line
  // must be gone.
  EXPECT_EQ(r.out.find("Parent"), std::string::npos);

  server.clearLog();
  r = run({"req", "update", "FR-3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: nothing to change: give --parent or --priority\n");
  r = run({"task", "update", "--priority", "1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: usage: trevok task update <FR-12|ID> [--parent <FR-3|\"\">] [--priority N]\n");
  EXPECT_THAT(server.requests(), IsEmpty());

  // "-1" has to be taken as the value of --priority, not as another flag; only then can the range
  // check reject it.
  r = run({"req", "update", "FR-3", "--priority", "-1"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: priority must be 0 (none) or a positive number, not -1\n");
}

TEST_F(Backlog, ArchiveAndDelete) {
  Result r = run({"req", "archive", "FR-3", "FR-2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: usage: trevok req archive <item>\n");

  r = run({"req", "delete", "FR-2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: deleting a requirement or task cannot be undone; pass --yes to confirm\n");
  // An empty --children is a given value and not the default. This command also lacks --yes, so
  // the value is checked before the confirmation.
  r = run({"req", "delete", "FR-2", "--children", ""});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: --children must be keep or delete, not \"\"\n");
  r = run({"req", "delete", "--yes"});
  EXPECT_EQ(r.err, "trevok: usage: trevok req delete <identifier|ID> --yes [--children keep|delete]\n");
  // The log has not been cleared in this test, so this covers all the runs above: usage,
  // confirmation and flag values are settled before the first request.
  EXPECT_THAT(server.requests(), IsEmpty());

  // The server refuses to archive an open item: an API error, exit code 2.
  r = run({"req", "archive", "FR-1"});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, ::testing::StartsWith("trevok: "));

  // FR-2 has the closed status Done and can be archived, unlike FR-1, which is in progress.
  r = run({"req", "archive", "FR-2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("- **Flags:** active,closed,archived\n"), std::string::npos);
  r = run({"req", "unarchive", "FR-2", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  // An item that is not archived has no "archived" key at all, so the test asks for the key and
  // not for the value false.
  EXPECT_FALSE(nlohmann::json::parse(r.out).contains("archived"));

  r = run({"req", "delete", "FR-2", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The title is quoted with its newline written as backslash and n, where the list replaces it
  // with a space. The message names the item's actual kind, although the req group serves both.
  EXPECT_EQ(r.out, "Deleted requirement FR-2 \"Reject | unbalanced\\nentries\".\n");
  // Without --children the command sends keep explicitly. Reading the last entry relies on the
  // delete being the final request of the run.
  EXPECT_EQ(server.requests().back().rawQuery, "children=keep");
  r = run({"task", "delete", "MT-1", "--yes", "--children", "delete", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"id\": \"" + T3 + "\",\n  \"identifier\": \"MT-1\",\n  \"title\": \"Upgrade the PDF library\"\n}\n");
  EXPECT_EQ(server.requests().back().rawQuery, "children=delete");
}

TEST_F(Backlog, CommentAdd) {
  // With --type the remaining words form a name, matched without regard to case: "My component"
  // finds "My Component".
  Result r = run({"comment", "add", "My", "component", "--type", "component", "--body", "  Looks *good*.\n"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "# Comment added to component My Component\n\n"
            "- **Author:** ann\n"
            "- **Created:** 2026-02-01T00:00:00Z\n\n"
            "Looks *good*.\n");
  // The body is sent exactly as given, with its leading spaces and newline. Trimming happens only
  // when the page above is printed.
  EXPECT_THAT(writes(),
              ElementsAre("POST " + PP +
                          R"(/comments {"owner_type":"component","owner_id":"comp-bank","body":"  Looks *good*.\n"})"));

  box.inv.stdinData = "Parsed.\n";
  // No --type is needed here: DT-1 is an identifier, and its item supplies the type "task" seen in
  // the heading.
  r = run({"comment", "add", "DT-1", "--body-file", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "# Comment added to task DT-1 Parse CAMT entries\n\n"
            "- **Author:** ann\n"
            "- **Created:** 2026-02-01T00:00:00Z\n\n"
            "Parsed.\n");
  // "test" is accepted as a short form, but the output uses the full name test_case. The first
  // eight characters of the id, as printed on a requirement page, are enough to find the owner.
  r = run({"comment", "add", "c1aaaaaa", "--type", "test", "--body", "ok", "-o", "json"});
  EXPECT_EQ(
      r.out,
      "{\n  \"owner_type\": \"test_case\",\n"
      "  \"owner\": {\n    \"id\": \"c1aaaaaa-0000-4000-8000-000000000001\",\n    \"title\": \"CAMT sample\"\n  },\n"
      "  \"comment\": {\n    \"author\": \"ann\",\n    \"created_at\": \"2026-02-01T00:00:00Z\",\n"
      "    \"body\": \"ok\"\n  }\n}\n");

  server.clearLog();
  // This table carries an exit code because its last case is a failed lookup with code 3, while
  // the others are usage errors with code 1.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // A body of blanks and newlines counts as empty. A name without a type is rejected, since only
  // identifiers can be resolved without one.
  std::vector<Case> cases{
      {{"comment", "add", "--body", "x"}, 1, "trevok: usage: trevok comment add <FR-12|ref> --body-file -\n"},
      {{"comment", "add", "FR-1"}, 1, "trevok: the comment is empty: pass --body or --body-file\n"},
      {{"comment", "add", "FR-1", "--body", " \n "}, 1, "trevok: the comment is empty: pass --body or --body-file\n"},
      {{"comment", "add", "My", "component", "--body", "x"},
       1,
       "trevok: \"My component\" is not an identifier like FR-12; pass a type (requirement, task, constraint, "
       "defect, test_case, capability, component)\n"},
      {{"comment", "add", "FR-1", "--type", "document", "--body", "x"},
       1,
       "trevok: cannot comment on \"document\"; types: requirement, task, constraint, defect, test_case, "
       "capability, component\n"},
      {{"comment", "add", "Payroll", "--type", "capability", "--body", "x"},
       3,
       "trevok: no capability matches \"Payroll\"\n"},
  };
  for (const auto& c : cases) {
    r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Payroll can only be rejected after a lookup, so reads are allowed and only writes are
  // excluded.
  EXPECT_THAT(writes(), IsEmpty());

  // A viewer may not write: the server's refusal keeps its exit code.
  box.inv.env["TREVOK_TOKEN"] = "tok-view";
  r = run({"comment", "add", "FR-1", "--body", "x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, ::testing::EndsWith("(not permitted for your role in this product; ask a product owner)\n"));
}

// Listing costs a fixed number of requests whatever the number of items, and one
// invocation uses one TCP connection.
TEST(BacklogEconomy, ListingTenThousandCostsAsManyRequestsAsTen) {
  // Replaces the items of the seeded product, tasks included, with n new ones and keeps its
  // statuses, categories and sprint. Odd numbers are open and even ones closed: for n = 10, items
  // 1, 3, 5, 7 and 9 are open.
  auto seedWith = [](int n) {
    nlohmann::json s = seed();
    // This must be a reference; with a copy the new items would never reach s.
    auto& reqs = s["products"][0]["requirements"];
    reqs = nlohmann::json::array();
    for (int i = 1; i <= n; ++i) {
      reqs.push_back({{"title", "Item " + std::to_string(i)},
                      {"category_id", "cat-fr"},
                      {"status_id", i % 2 ? "st-prog" : "st-done"},
                      {"sprint_id", "sp4"}});
    }
    return s;
  };
  std::map<int, std::vector<std::string>> lines;
  for (int n : {10, 10000}) {
    FakeServer server(seedWith(n));
    server.start();
    Sandbox box;
    box.inv.env["TREVOK_SERVER"] = server.url();
    box.inv.env["TREVOK_PRODUCT"] = "p1";
    box.inv.env["TREVOK_TOKEN"] = "tok";
    box.inv.env["TREVOK_NO_UPDATE_CHECK"] = "1";
    for (const char* format : {"json", "table"}) {
      // Clearing the log before each run keeps the requests of one format from being added to
      // those of the next.
      server.clearLog();
      int before = server.connections();
      Result r = box.run({"req", "list", "-o", format});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(server.connections() - before, 1) << n << " " << format;
      // Assigned once per format, so the entry that remains is that of the table run, the last in
      // the list.
      lines[n] = server.lines();
    }
    // Runs after the loop, so its requests don't enter the recorded lines. n / 2 matches the
    // number of open items only for an even n; 11 items would have 6.
    Result r = box.run({"req", "list", "--open", "-o", "json"});
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), static_cast<size_t>(n / 2));
  }
  // Compares the request lines themselves, so a page parameter or a lookup per item would show up
  // at 10000.
  EXPECT_EQ(lines[10], lines[10000]);
  // Fixes the number as well: equality alone would still hold if both sizes began to cost more.
  EXPECT_EQ(lines[10].size(), 7u);
}

}  // namespace
}  // namespace trevok::cli
