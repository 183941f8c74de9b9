// Requirement and task operations over HTTP against the fake server: the filters of a
// list, the order of the calls behind one item's page, the exact bodies of the writes, and
// that nothing is written when a check or a lookup fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "fake_server/fake_server.h"
#include "fixture.h"
#include "ops/requirements.h"
#include "ops/session.h"
#include "output/output.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using fake::Scripted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Path prefix of the seeded product. lines() strips it from GET requests, while writes() keeps it,
// so the expected writes spell it out.
const std::string PP = "/api/v1/products/p1";
// The ids are fixed because the tests compare whole request paths, bodies and JSON output against
// them.
const std::string R1 = "r1aaaaaa-0000-4000-8000-000000000001";
const std::string R2 = "r2aaaaaa-0000-4000-8000-000000000002";
const std::string R3 = "r3aaaaaa-0000-4000-8000-000000000003";
const std::string T1 = "t1aaaaaa-0000-4000-8000-000000000001";
const std::string T3 = "t3aaaaaa-0000-4000-8000-000000000003";

// Several items are odd on purpose of the tests below: DT-2 is archived, MT-1 names a parent that
// isn't in the store, and FR-1 has one assignee who is no member and one with an empty id. Adding
// an item changes the expected lists and may change the next identifier, such as FR-4 or MT-2.
nlohmann::json seed() {
  const std::string tc1 = "c1aaaaaa-0000-4000-8000-000000000001";
  // Calls such as assignees, capabilityIds, document, verifies and link add to the item created
  // just before them, so moving one attaches it to another item. The statuses are added as Draft,
  // Done, In Progress, but their numbers place Done last.
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .member("u-ben", "ben", "developer")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-nfr", "requirement", "Non-functional", "NFR", 2)
      .category("cat-dt", "task", "Development task", "DT", 1)
      .category("cat-mt", "task", "Maintenance", "MT", 2)
      .category("cat-ac", "constraint", "Architecture", "AC", 1)
      .status("st-draft", "requirement", "Draft", 1, testing::Seed::Default)
      .status("st-done", "requirement", "Done", 3, testing::Seed::Closed)
      .status("st-prog", "requirement", "In Progress", 2)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .sprint("sp3", "Sprint 3", "closed")
      .sprint("sp4", "Sprint 4", "active")
      .milestone("m1", "Beta")
      .pyramidLevel("pl-unit", "Unit")
      .component("comp-bank", "Banking")
      .capability("cap-import", "Statement import", "comp-bank")
      .capability("cap-vat", "VAT return")
      .requirement(R1, "FR-1", "Import statements",
                   {{"category_id", "cat-fr"},
                    {"description", "Upload a CAMT file."},
                    {"definition_of_done", "- all entries"},
                    {"status_id", "st-prog"},
                    {"priority", 1},
                    {"is_active", true},
                    {"sprint_id", "sp4"},
                    {"milestone_id", "m1"},
                    {"estimation", "5"}})
      .capabilityIds({"cap-import"})
      .assignees({"u-ann", "u-gone00-0000-4000-8000-000000000000", ""})
      .document("doc-1", "DOC-1", "Bank formats")
      .requirement(R2, "FR-2", "Reject unbalanced entries",
                   {{"category_id", "cat-fr"}, {"status_id", "st-done"}, {"is_active", true}})
      .requirement(R3, "FR-3", "Match payments",
                   {{"category_id", "cat-fr"}, {"status_id", "st-draft"}, {"is_coarse", true}})
      .requirement("r4aaaaaa-0000-4000-8000-000000000004", "NFR-1", "Fast import",
                   {{"category_id", "cat-nfr"}, {"status_id", "st-prog"}, {"is_active", true}})
      .task(T1, "DT-1", "Parse CAMT entries",
            {{"category_id", "cat-dt"}, {"parent_id", R1}, {"status_id", "st-prog"}, {"is_active", true}})
      .assignees({"u-ben"})
      .task("t2aaaaaa-0000-4000-8000-000000000002", "DT-2", "Skip duplicates",
            {{"category_id", "cat-dt"}, {"parent_id", R1}, {"status_id", "st-done"}, {"archived", true}})
      .task(
          T3, "MT-1", "Upgrade the PDF library",
          {{"category_id", "cat-mt"}, {"parent_id", "gone0000-0000-4000-8000-000000000000"}, {"status_id", "st-draft"}})
      .testCase(
          tc1, "CAMT sample", "automatic",
          {{"test_identifier", "TestImport/camt"}, {"capability_id", "cap-import"}, {"pyramid_level_id", "pl-unit"}})
      .verifies(R1)
      .defect("d1aaaaaa-0000-4000-8000-000000000001", "DF-1", "Umlaut stops import",
              {{"criticality", "high"}, {"status_id", "st-new"}})
      .link("requirement", R1)
      .link("requirement", T1)
      .comment("requirement", R1, "u-ann", "Start with CAMT.", "2026-01-05T09:00:00Z")
      .comment("task", T1, "u-ben", "Entries parse.", "2026-01-06T10:00:00Z");
}

// GoogleTest builds a new fixture for each test, so each starts with a fresh server, an empty memo
// and an unchanged seed. Within one test, writes and memoised lookups carry over from call to
// call.
class RequirementOps : public OpsTest {
 protected:
  RequirementOps() : OpsTest(seed()) {}
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // rfind at position 0 is a prefix test. The prefix "GET " plus PP is 4 + 19 characters, so
    // "GET /api/v1/products/p1/sprints" becomes "GET /sprints". Other lines, such as a POST, stay
    // whole.
    for (auto l : server.lines()) out.push_back(l.rfind("GET " + PP, 0) == 0 ? "GET " + l.substr(4 + PP.size()) : l);
    return out;
  }
};

// ---- listing ----

TEST_F(RequirementOps, ListResolvesFiltersBeforeFetchingAndSummarisesFromTheMemo) {
  RequirementQuery q;
  // The filters match without regard to case: "fr" finds the category with prefix FR, "in
  // progress" the status st-prog, and "CURRENT" the active sprint, sp4.
  q.Category = "fr";
  q.Status = "in progress";
  q.Sprint = "CURRENT";
  auto list = ListRequirements(*s, ctx, q);
  EXPECT_THAT(identifiers(list), ElementsAre("FR-1"));
  // The exact order matters: the names must be turned into ids before the list request can carry
  // them. The categories of all three entity types are loaded even though one name was asked for.
  EXPECT_THAT(lines(),
              ElementsAre("GET /categories?entity_type=requirement", "GET /categories?entity_type=task",
                          "GET /categories?entity_type=constraint", "GET /statuses?entity_type=requirement",
                          "GET /sprints", "GET /requirements?category_id=cat-fr&sprint_id=sp4&status_id=st-prog",
                          "GET /statuses?entity_type=defect"));  // the requirement workflow is memoised
  // Compared as text, so key order and indentation count too. A false "archived" is left out,
  // while false "active" and "coarse" values are written.
  EXPECT_EQ(output::ToJSON(jsonList(list)), R"([
  {
    "id": "r1aaaaaa-0000-4000-8000-000000000001",
    "identifier": "FR-1",
    "kind": "requirement",
    "title": "Import statements",
    "category": "Functional",
    "status": "In Progress",
    "status_closed": false,
    "priority": 1,
    "active": true,
    "coarse": false,
    "sprint": "Sprint 4",
    "estimation": "5"
  }
]
)");
}

TEST_F(RequirementOps, ListFiltersOnTheClientAndLimitCountsOnlyKeptItems) {
  struct Case {
    std::string name;
    RequirementQuery q;
    std::vector<std::string> want;
  };
  // Builds a query from a lambda that sets just the fields a case is about, so the rest keep their
  // defaults.
  auto query = [](auto fill) {
    RequirementQuery q;
    fill(q);
    return q;
  };
  // By default only the archived DT-2 is missing. The open filter also drops FR-2, whose status
  // Done is closed; active is a separate flag, so FR-2 passes that filter.
  std::vector<Case> cases{
      {"all, server order, archived left out", {}, {"FR-1", "FR-2", "FR-3", "NFR-1", "DT-1", "MT-1"}},
      {"open", query([](auto& q) { q.Open = true; }), {"FR-1", "FR-3", "NFR-1", "DT-1", "MT-1"}},
      {"active", query([](auto& q) { q.Active = true; }), {"FR-1", "FR-2", "NFR-1", "DT-1"}},
      {"coarse", query([](auto& q) { q.Coarse = true; }), {"FR-3"}},
      {"limit 2 after skipped items",
       query([](auto& q) {
         // FR-1 is kept, FR-2 is closed and FR-3 isn't active, so NFR-1 is the second match. A
         // limit applied before filtering would stop at FR-2 and return FR-1 alone.
         q.Open = true;
         q.Active = true;
         q.Limit = 2;
       }),
       {"FR-1", "NFR-1"}},
      {"open and search matching only the identifier, other case",
       query([](auto& q) {
         // The title "Fast import" doesn't contain "nfr", so only the identifier can match.
         q.Open = true;
         q.Search = "nfr";
       }),
       {"NFR-1"}},
      {"search in title", query([](auto& q) { q.Search = "IMPORT"; }), {"FR-1", "NFR-1"}},
      {"kind task, archived included",
       query([](auto& q) {
         // The kind drops the requirements, and "include" brings the archived DT-2 back in its
         // place in the server's order.
         q.Kind = "task";
         q.Archived = "include";
       }),
       {"DT-1", "DT-2", "MT-1"}},
      {"archived only", query([](auto& q) { q.Archived = "only"; }), {"DT-2"}},
  };
  for (const auto& c : cases) {
    // The cases only read, so they can share one session and one store without affecting each
    // other.
    EXPECT_THAT(identifiers(ListRequirements(*s, ctx, c.q)), ::testing::ElementsAreArray(c.want)) << c.name;
  }
}

TEST_F(RequirementOps, ListRefusesBadInputBeforeAnyRequest) {
  struct Case {
    RequirementQuery q;
    std::string message;
  };
  RequirementQuery kind, archived, category, status;
  // The kind of a query is compared exactly, so the capital letter is enough to refuse it, unlike
  // the category and status names.
  kind.Kind = "Task";
  archived.Archived = "all";
  // A category DT exists, but a list filter isn't trimmed, so the trailing space makes the name
  // unknown. The message quotes it with the space.
  category.Category = "DT ";
  // Done is a closed status, but the filter goes by a status's name, and none is called "Closed".
  status.Status = "Closed";
  std::vector<Case> cases{
      {kind, "unknown kind \"Task\" (want requirement or task)"},
      {archived, "unknown archived option \"all\" (want include or only)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure([&] { ListRequirements(*s, ctx, c.q); }).text(), c.message);
  // Kind and archived option are checked without the server's vocabulary, so these failures cost
  // no request. This must run before the two lookups below, which do send some.
  EXPECT_THAT(server.requests(), IsEmpty());

  // Vocabulary errors name what is known; the list itself is never fetched.
  Error e = failure([&] { ListRequirements(*s, ctx, category); });
  EXPECT_THAT(e.text(), ::testing::StartsWith("unknown category \"DT \"; known: "));
  // The known names come in workflow order, 1 to 3, and not in the order in which the seed adds
  // them.
  EXPECT_EQ(failure([&] { ListRequirements(*s, ctx, status); }).text(),
            "unknown status \"Closed\"; known: Draft, In Progress, Done");
  // The slash keeps lookups such as "/statuses?entity_type=requirement" from matching.
  for (const auto& l : lines()) EXPECT_EQ(l.find("/requirements"), std::string::npos) << l;
}

TEST_F(RequirementOps, CurrentSprintWithoutActiveSprintFailsBeforeTheListIsFetched) {
  // Index 1 is Sprint 4, the seed's only active sprint. Once it is closed, "Current" has nothing
  // to refer to.
  server.withStore([](nlohmann::json& st) { st["products"][0]["sprints"][1]["status"] = "closed"; });
  RequirementQuery q;
  q.Sprint = "Current";
  EXPECT_EQ(failure([&] { ListRequirements(*s, ctx, q); }).text(), "no sprint is active");
  // Only the filters that were given cause lookups: no categories or statuses are read here.
  EXPECT_THAT(lines(), ElementsAre("GET /sprints"));
}

TEST_F(RequirementOps, AnEmptyListIsAnEmptyJSONList) {
  RequirementQuery q;
  q.Search = "nothing like this";
  auto list = ListRequirements(*s, ctx, q);
  // An empty result must print as a list and not as null, so that a reader of the JSON can loop
  // over it without a special case.
  EXPECT_EQ(output::ToJSON(jsonList(list)), "[]\n");
}

// ---- one item ----

TEST_F(RequirementOps, ShowReadsEverythingTracedToARequirementInOrder) {
  RequirementDetail d = ShowRequirement(*s, ctx, {"FR-1"});
  // The first request uses the reference as typed. Its answer supplies the id, and the later
  // requests about the item use that id. Status, category, sprint and milestone lists are read to
  // turn ids into names.
  EXPECT_THAT(
      lines(),
      ElementsAre("GET /requirements/FR-1", "GET /statuses?entity_type=requirement", "GET /statuses?entity_type=defect",
                  "GET /categories?entity_type=requirement", "GET /categories?entity_type=task",
                  "GET /categories?entity_type=constraint", "GET /sprints", "GET /milestones",
                  "GET /requirements/" + R1 + "/children", "GET /requirements/" + R1 + "/assignees", "GET /members",
                  "GET /requirements/" + R1 + "/capabilities", "GET /capabilities",
                  "GET /requirements/" + R1 + "/test-cases", "GET /components", "GET /pyramid-levels",
                  "GET /requirements/" + R1 + "/defects", "GET /comments?owner_id=" + R1 + "&owner_type=requirement"));
  // The assignee without a member entry shows as "user:" and the first eight characters of the id,
  // and the empty id stays an empty text. The archived child DT-2 is listed here, although a
  // default list leaves it out. FR-1 has no parent, so that key is absent.
  EXPECT_EQ(output::ToJSON(Json(d)), R"({
  "id": "r1aaaaaa-0000-4000-8000-000000000001",
  "identifier": "FR-1",
  "kind": "requirement",
  "title": "Import statements",
  "category": "Functional",
  "status": "In Progress",
  "status_closed": false,
  "priority": 1,
  "active": true,
  "coarse": false,
  "sprint": "Sprint 4",
  "estimation": "5",
  "description": "Upload a CAMT file.",
  "definition_of_done": "- all entries",
  "milestone": "Beta",
  "children": [
    {
      "id": "t1aaaaaa-0000-4000-8000-000000000001",
      "identifier": "DT-1",
      "kind": "task",
      "title": "Parse CAMT entries",
      "category": "Development task",
      "status": "In Progress",
      "status_closed": false,
      "priority": 0,
      "active": true,
      "coarse": false
    },
    {
      "id": "t2aaaaaa-0000-4000-8000-000000000002",
      "identifier": "DT-2",
      "kind": "task",
      "title": "Skip duplicates",
      "category": "Development task",
      "status": "Done",
      "status_closed": true,
      "priority": 0,
      "active": false,
      "coarse": false,
      "archived": true
    }
  ],
  "assignees": [
    "ann",
    "user:u-gone00",
    ""
  ],
  "capabilities": [
    {
      "id": "cap-import",
      "title": "Statement import"
    }
  ],
  "test_cases": [
    {
      "id": "c1aaaaaa-0000-4000-8000-000000000001",
      "short_id": "c1aaaaaa",
      "title": "CAMT sample",
      "mode": "automatic",
      "test_identifier": "TestImport/camt",
      "capability": "Statement import",
      "pyramid_level": "Unit"
    }
  ],
  "defects": [
    {
      "id": "d1aaaaaa-0000-4000-8000-000000000001",
      "identifier": "DF-1",
      "title": "Umlaut stops import",
      "criticality": "high",
      "status": "New",
      "status_closed": false,
      "priority": 0,
      "active": false
    }
  ],
  "documents": [
    {
      "id": "doc-1",
      "identifier": "DOC-1",
      "title": "Bank formats"
    }
  ],
  "comments": [
    {
      "author": "ann",
      "created_at": "2026-01-05T09:00:00Z",
      "body": "Start with CAMT."
    }
  ]
})"
                                     "\n");
}

TEST_F(RequirementOps, ShowOfATaskSkipsCapabilitiesAndTestCasesAndReadsTaskComments) {
  // The reference is in lower case and still finds DT-1.
  RequirementDetail d = ShowRequirement(*s, ctx, {"dt-1"});
  // ASSERT ends the test here if there is no parent, so the next line can't read through an empty
  // optional.
  ASSERT_TRUE(d.Parent.has_value());
  EXPECT_EQ(d.Parent->identifier, "FR-1");
  EXPECT_THAT(d.Assignees, ElementsAre("ben"));
  ASSERT_EQ(d.Comments.size(), 1u);
  EXPECT_EQ(d.Comments[0].Author, "ben");
  for (const auto& l : lines()) {
    EXPECT_EQ(l.find("/capabilities"), std::string::npos) << l;
    EXPECT_EQ(l.find("/test-cases"), std::string::npos) << l;
  }
  // The comments are asked for by the item's kind, "task", although the item itself is read under
  // /requirements.
  EXPECT_EQ(lines().back(), "GET /comments?owner_id=" + T1 + "&owner_type=task");
  Json j = d;
  // The lists that were skipped still appear as [], so a reader finds the same list keys for a
  // task as for a requirement. Unset single values, checked below, lose their key instead.
  EXPECT_EQ(j["capabilities"], Json::array());
  EXPECT_EQ(j["test_cases"], Json::array());
  EXPECT_EQ(j["children"], Json::array());
  EXPECT_EQ(j["documents"], Json::array());
  EXPECT_FALSE(j.contains("definition_of_done"));
  EXPECT_FALSE(j.contains("milestone"));
  EXPECT_EQ(j["parent"].dump(),
            R"({"id":"r1aaaaaa-0000-4000-8000-000000000001","identifier":"FR-1","title":"Import statements"})");
}

TEST_F(RequirementOps, ShowLeavesOutADeletedParentButFailsOnOtherParentErrors) {
  // MT-1 holds a parent id that no seeded item has. The failed parent lookup counts as "no parent"
  // and doesn't fail the whole page.
  RequirementDetail d = ShowRequirement(*s, ctx, {"MT-1"});
  EXPECT_FALSE(d.Parent.has_value());
  EXPECT_FALSE(Json(d).contains("parent"));

  server.clearLog();
  Scripted forbidden;
  forbidden.status = 403;
  forbidden.body = R"({"error": {"code": "forbidden", "message": "no access"}})";
  // The scripted path starts after "/api/v1", unlike PP. It answers only the parent lookup, so
  // MT-1 itself still loads and the 403 can come from nowhere else.
  server.script("GET", "/products/p1/requirements/gone0000-0000-4000-8000-000000000000", forbidden);
  // A refused parent is not the same as a deleted one: hiding it would show the item as having no
  // parent, so the error reaches the caller.
  Error e = failure([&] { ShowRequirement(*s, ctx, {"MT-1"}); });
  ASSERT_NE(e.find<APIError>(), nullptr);
  EXPECT_EQ(e.find<APIError>()->StatusCode, 403);
}

TEST_F(RequirementOps, ShowOfAnUnknownItemIsNotFound) {
  Error e = failure([&] { ShowRequirement(*s, ctx, {"FR-99"}); });
  ASSERT_NE(e.find<NotFoundError>(), nullptr);
  EXPECT_EQ(e.text(), "no requirement or task matches \"FR-99\"");
  // The first lookup fails, so none of the name lists or traced records are requested.
  EXPECT_THAT(lines(), ElementsAre("GET /requirements/FR-99"));
}

// ---- writes ----

TEST_F(RequirementOps, CreateResolvesEverythingThenSendsOneBodyAndReadsTheItemBack) {
  NewBacklogItem in;
  // Creating trims the kind and ignores its case, so this is sent as "task"; the list query above
  // refuses "Task".
  in.Kind = "  Task ";
  in.Title = "  Parse balances ";
  // Trimmed and matched without regard to case against the prefix MT, giving cat-mt.
  in.Category = " mt ";
  in.Status = "in progress";
  in.Parent = "FR-1";
  // Only the title is trimmed. The description goes out with its leading space and final newline,
  // since blanks can carry meaning in a longer text.
  in.Description = " Opening and closing.\n";
  in.DefinitionOfDone = "- checked";
  in.Priority = 3;
  RequirementDetail d = CreateBacklogItem(*s, ctx, in);
  // The category decides the identifier: MT-1 is taken, so the new item is MT-2.
  EXPECT_EQ(d.Summary.Identifier, "MT-2");
  EXPECT_EQ(d.Summary.Kind, "task");
  EXPECT_EQ(d.Summary.Status, "In Progress");
  EXPECT_EQ(d.Parent->identifier, "FR-1");
  // The body holds ids and not the names typed in. Its text is compared whole, so the order of the
  // keys counts as well.
  EXPECT_THAT(
      writes(),
      ElementsAre(
          "POST " + PP + "/requirements " + R"({"kind":"task","parent_id":")" + R1 +
          R"(","category_id":"cat-mt","title":"Parse balances","description":" Opening and closing.\n","definition_of_done":"- checked","status_id":"st-prog","priority":3})"));
  // A named copy is needed because lines() builds a new vector at each call, and the iterators
  // below must belong to the same one.
  auto l = lines();
  // Five lookups and then the POST: every name is resolved before anything is written, so a wrong
  // name can't leave a half-finished item behind.
  std::vector<std::string> before(l.begin(), l.begin() + 6);
  EXPECT_THAT(before, ElementsAre("GET /categories?entity_type=requirement", "GET /categories?entity_type=task",
                                  "GET /categories?entity_type=constraint", "GET /statuses?entity_type=requirement",
                                  "GET /requirements/FR-1", "POST " + PP + "/requirements"));
  // The seventh request reads the new item by the id the server gave it, so the returned detail
  // shows what was stored.
  EXPECT_EQ(l[6], "GET /requirements/" + d.Summary.ID);
}

TEST_F(RequirementOps, CreateOfARequirementWithCapabilitiesAndDefaults) {
  NewBacklogItem in;
  in.Kind = "requirement";
  in.Title = "File the VAT return";
  // A capability may be given by title, in any case, or by id. The ids are sent in the order
  // given: cap-vat, then cap-import.
  in.Capabilities = {"vat return", "cap-import"};
  RequirementDetail d = CreateBacklogItem(*s, ctx, in);
  // No category was given and none is sent. The server numbers the item after FR-1 to FR-3.
  EXPECT_EQ(d.Summary.Identifier, "FR-4");
  EXPECT_THAT(
      writes(),
      ElementsAre("POST " + PP + "/requirements " +
                  R"({"kind":"requirement","title":"File the VAT return","capability_ids":["cap-vat","cap-import"]})"));
  ASSERT_EQ(d.Capabilities.size(), 2u);
  EXPECT_EQ(d.Capabilities[0].title, "VAT return");

  // Without a kind the item is a task.
  server.clearLog();
  NewBacklogItem task;
  task.Title = "Tidy up";
  EXPECT_EQ(CreateBacklogItem(*s, ctx, task).Summary.Kind, "task");
  // The default kind is sent explicitly, while category, status, parent and priority are left out.
  // The log was cleared first, so the earlier POST doesn't show up here.
  EXPECT_THAT(writes(), ElementsAre("POST " + PP + "/requirements " + R"({"kind":"task","title":"Tidy up"})"));
}

TEST_F(RequirementOps, CreateWritesNothingWhenACheckOrLookupFails) {
  struct Case {
    std::string name;
    NewBacklogItem in;
    std::string message;
  };
  auto item = [](auto fill) {
    NewBacklogItem n;
    // A valid title by default, so each case fails on its own fault and not on the title check.
    // The blank title case overrides it.
    n.Title = "x";
    fill(n);
    return n;
  };
  std::vector<Case> cases{
      {"bad kind, quoted as given", item([](auto& n) { n.Kind = "story"; }),
       "kind must be task or requirement, not \"story\""},
      {"blank title", item([](auto& n) { n.Title = " \n"; }), "a title is required"},
      {"negative priority", item([](auto& n) { n.Priority = -1; }),
       "priority must be 0 (none) or a positive number, not -1"},
      {"task with a capability, everything else resolving", item([](auto& n) {
         // Category, status and parent all resolve here, so only the rule about capabilities can
         // refuse the item.
         n.Category = "DT";
         n.Status = "Draft";
         n.Parent = "FR-1";
         n.Capabilities = {"VAT return"};
       }),
       "only requirements are linked to capabilities; a task reaches them through its parent"},
      {"a requirement category for a task", item([](auto& n) { n.Category = "FR"; }),
       "unknown category \"FR\"; known: "},
      {"unknown status", item([](auto& n) { n.Status = "Closed"; }),
       "unknown status \"Closed\"; known: Draft, In Progress, Done"},
      {"unknown parent", item([](auto& n) { n.Parent = "FR-99"; }), "no requirement or task matches \"FR-99\""},
      {"unknown capability", item([](auto& n) {
         // The kind has to be requirement: for a task, the rule against capabilities would answer
         // before the unknown name could.
         n.Kind = "requirement";
         n.Capabilities = {"Payroll"};
       }),
       "no capability matches \"Payroll\""},
  };
  for (const auto& c : cases) {
    // Only the start of the text is compared, because the category case ends in a list of known
    // names that its message leaves open.
    std::string text = failure([&] { CreateBacklogItem(*s, ctx, c.in); }).text();
    EXPECT_EQ(text.substr(0, c.message.size()), c.message) << c.name;
  }
  // The category error lists only the task categories.
  std::string text = failure([&] { CreateBacklogItem(*s, ctx, cases[4].in); }).text();
  // The text comes from cases[4], the requirement category used for a task. A case inserted before
  // it would shift that index.
  EXPECT_EQ(text.find("FR (Functional)"), std::string::npos);
  EXPECT_NE(text.find("DT (Development task)"), std::string::npos);
  // The log isn't cleared within this test, so this covers every case above at once.
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(RequirementOps, UpdateSendsOnlyWhatWasGiven) {
  struct Case {
    // An empty optional leaves the parent alone, while "" removes it. In the same way a priority
    // of 0 is sent and means none.
    std::optional<std::string> parent;
    std::optional<int64_t> priority;
    std::string body;
  };
  std::vector<Case> cases{
      {std::string(""), std::nullopt, R"({"parent_id":""})"},
      {std::nullopt, 0, R"({"priority":0})"},
      {std::string(" FR-1 "), 4, R"({"parent_id":")" + R1 + R"(","priority":4})"},
  };
  for (const auto& c : cases) {
    // Without this, writes() would also return the PATCH requests of the earlier cases.
    server.clearLog();
    UpdateBacklogItem(*s, ctx, {"MT-1", c.parent, c.priority, ""});
    // The reference MT-1 is resolved first, so the path holds its id. The last case also shows the
    // parent being trimmed and turned into R1.
    EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + "/requirements/" + T3 + " " + c.body));
  }
  // The cases run against one store, so this sees the parent set by the last of them.
  EXPECT_EQ(ShowRequirement(*s, ctx, {"MT-1"}).Parent->identifier, "FR-1");
}

TEST_F(RequirementOps, UpdateStatusArchiveAndDeleteRefuseBeforeWriting) {
  struct Case {
    std::string name;
    // The calls take different records, so each is wrapped as a function without arguments. The
    // lambdas capture the test's members by reference and run before the test ends.
    std::function<void()> op;
    std::string message;
  };
  std::vector<Case> cases{
      {"update, blank ref",
       [&] {
         UpdateBacklogItem(*s, ctx, {" ", std::string("FR-1"), std::nullopt, ""});
       },
       "an item reference is required"},
      {"update, nothing",
       [&] {
         // With neither value given, the change is refused instead of being sent as an empty
         // PATCH.
         UpdateBacklogItem(*s, ctx, {"FR-3", std::nullopt, std::nullopt, ""});
       },
       "nothing to change: give a parent or a priority"},
      {"update, negative",
       [&] {
         UpdateBacklogItem(*s, ctx, {"FR-3", std::nullopt, -2, ""});
       },
       "priority must be 0 (none) or a positive number, not -2"},
      {"update, task kind on a requirement",
       [&] {
         // FR-3 exists, but the caller asked for a task. The message reads like a failed lookup,
         // so a tool for tasks can't change a requirement by accident.
         UpdateBacklogItem(*s, ctx, {"FR-3", std::nullopt, 1, "task"});
       },
       "no task matches \"FR-3\""},
      {"update, unknown parent",
       [&] {
         UpdateBacklogItem(*s, ctx, {"FR-3", std::string("FR-42"), std::nullopt, ""});
       },
       "no requirement or task matches \"FR-42\""},
      {"status, blank ref",
       [&] {
         SetRequirementStatus(*s, ctx, {"", "Done", ""});
       },
       "an item reference is required"},
      {"status, blank name",
       [&] {
         SetRequirementStatus(*s, ctx, {"FR-3", " ", ""});
       },
       "a status name is required"},
      {"status, unknown name",
       [&] {
         SetRequirementStatus(*s, ctx, {"FR-3", "Shipped", ""});
       },
       "unknown status \"Shipped\"; known: Draft, In Progress, Done"},
      {"archive, blank ref",
       [&] {
         // A tab alone counts as blank, like the space and the empty text in the cases above.
         SetRequirementArchived(*s, ctx, {"\t", true, ""});
       },
       "an item reference is required"},
      {"archive, requirement kind on a task",
       [&] {
         SetRequirementArchived(*s, ctx, {"DT-1", true, "requirement"});
       },
       "no requirement matches \"DT-1\""},
      {"delete, mode checked exactly",
       [&] {
         // This option must match exactly, so "Keep" is refused. The choice decides whether
         // children are deleted as well.
         DeleteBacklogItem(*s, ctx, {"FR-3", "Keep", ""});
       },
       "children must be keep or delete, not \"Keep\""},
      {"delete, task kind on a requirement",
       [&] {
         DeleteBacklogItem(*s, ctx, {"FR-3", "", "task"});
       },
       "no task matches \"FR-3\""},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.op).text(), c.message) << c.name;
  // Checked once after all the cases: several of them send GET requests to resolve names, but none
  // may send a change.
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(RequirementOps, StatusArchiveAndDeleteSendTheirOneChange) {
  // The order of these calls matters. The server refuses to archive an open item, so FR-3 has to
  // reach the closed status Done before the next call. The name is trimmed and matched without
  // regard to case.
  auto d = SetRequirementStatus(*s, ctx, {"FR-3", "  done ", ""});
  EXPECT_EQ(d.Summary.Status, "Done");
  d = SetRequirementArchived(*s, ctx, {R3, true, "requirement"});
  EXPECT_TRUE(d.Summary.Archived);
  d = SetRequirementArchived(*s, ctx, {"FR-3", false, ""});
  EXPECT_FALSE(d.Summary.Archived);
  DeletedItem gone = DeleteBacklogItem(*s, ctx, {"FR-1", "delete", ""});
  EXPECT_EQ(gone.Kind, "requirement");
  // The result describes the item as it was before it was removed, so the caller can still say
  // what was deleted.
  EXPECT_EQ(gone.Item.toJSON().dump(), R"({"id":")" + R1 + R"(","identifier":"FR-1","title":"Import statements"})");
  // An empty children option is accepted, and the kind agrees with MT-1, so the delete goes ahead.
  gone = DeleteBacklogItem(*s, ctx, {"MT-1", "", "task"});
  EXPECT_EQ(gone.Kind, "task");
  EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + "/requirements/" + R3 + R"( {"status_id":"st-done"})",
                                    "PATCH " + PP + "/requirements/" + R3 + R"( {"archived":true})",
                                    "PATCH " + PP + "/requirements/" + R3 + R"( {"archived":false})",
                                    "DELETE " + PP + "/requirements/" + R1, "DELETE " + PP + "/requirements/" + T3));
  auto reqs = server.requests();
  // writes() leaves out the query string, so the children option is checked here. Deleting MT-1
  // took the last two requests, a lookup and the DELETE, which makes the third from the end the
  // DELETE of FR-1.
  EXPECT_EQ(reqs[reqs.size() - 3].rawQuery, "children=delete");
  // The server's refusal to archive an open item keeps its class.
  Error e = failure([&] { SetRequirementArchived(*s, ctx, {"NFR-1", true, ""}); });
  // NFR-1 is In Progress and therefore open. The caller can still find the APIError and its 409
  // status inside the Error it receives.
  ASSERT_NE(e.find<APIError>(), nullptr);
  EXPECT_EQ(e.find<APIError>()->StatusCode, 409);
}

// ---- records ----

TEST_F(RequirementOps, InputRecordsOmitEmptyKeysAndTellAbsentFromEmpty) {
  BacklogItemChange change;
  change.Ref = "FR-3";
  // Kind is set but missing from the encoded text below: it isn't in the record's field list, so
  // calling code can set it but JSON input can't.
  change.Kind = "task";
  EXPECT_EQ(encodeInput(change).dump(), R"({"ref":"FR-3"})");
  // From here on both values are present, though empty. "" asks to remove the parent and 0 to
  // clear the priority, so both must survive encoding.
  change.Parent = "";
  change.Priority = 0;
  EXPECT_EQ(encodeInput(change).dump(), R"({"ref":"FR-3","parent":"","priority":0})");
  auto back = decodeInput<BacklogItemChange>(Json::parse(R"({"ref":"FR-3","parent":""})"));
  EXPECT_EQ(back.Parent, std::optional<std::string>(""));
  // A missing key leaves the optional unset, so an update built from this JSON would not touch the
  // priority.
  EXPECT_FALSE(back.Priority.has_value());

  NewBacklogItem n;
  n.Title = "t";
  // The priority of a new item is 0 and is left out, while the 0 in the change above was written.
  // A new item has no earlier priority to clear.
  EXPECT_EQ(encodeInput(n).dump(), R"({"title":"t"})");
  RequirementQuery q;
  EXPECT_EQ(encodeInput(q).dump(), "{}");
}

}  // namespace
}  // namespace trevok::ops
