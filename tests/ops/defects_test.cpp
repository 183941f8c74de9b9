// Defect operations over HTTP against the fake server: the most-critical-first order, the
// labelled links of a page, reporting with links, linking and unlinking, archiving, and
// that nothing is written when a check or a lookup fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "fake_server/fake_server.h"
#include "fixture.h"
#include "ops/defects.h"
#include "ops/session.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using fake::Scripted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PP = "/api/v1/products/p1";
// The ids have the full UUID length and differ in their first eight characters, because some tests
// refer to a defect by just those eight.
const std::string D1 = "d1aaaaaa-0000-4000-8000-000000000001";
const std::string D7 = "d7aaaaaa-0000-4000-8000-000000000007";
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";
const std::string TC1 = "t1aaaaaa-0000-4000-8000-000000000001";

// assignees() and link() apply to the defect added just before them, so they all belong to DF-1.
// Two of its links point at targets that do not exist, one assignee is not a member and one is
// empty, and its comment has no author. These feed the fallback labels that the detail page must
// show.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
      .status("st-fixed", "defect", "Fixed", 3, testing::Seed::Closed)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .status("st-prog", "defect", "In Progress", 2)
      .milestone("m1", "Release 1")
      .sprint("sp1", "Sprint 4", "active")
      .environment("env-prod", "Production")
      .component("comp-bank", "Banking")
      .component("comp-web", "Web app")
      .capability("cap-import", "Statement import", "comp-bank")
      .requirement(FR1, "FR-1", "Import statements")
      .testCase(TC1, "Import with umlauts", "automatic", {{"test_identifier", "TestImport"}})
      .defect(D1, "DF-1", "Import stops at an umlaut",
              {{"description", "Steps: import."},
               {"criticality", "high"},
               {"priority", 2},
               {"status_id", "st-prog"},
               {"is_active", true},
               {"milestone_id", "m1"},
               {"sprint_id", "sp1"},
               {"environment_id", "env-prod"}})
      .assignees({"u-ann", "u-gone-0000-4000-8000-000000000000", ""})
      .link("requirement", FR1, "l-req")
      .link("requirement", "r9aaaaaa-0000-4000-8000-000000000009", "l-gone")
      .link("test_case", TC1, "l-tc")
      .link("test_case", "t9aaaaaa-0000-4000-8000-000000000009", "l-tcgone")
      .link("component", "comp-bank", "l-comp")
      .link("capability", "cap-import", "l-cap")
      .defect("d2aaaaaa-0000-4000-8000-000000000002", "DF-2", "Duplicate check misses amounts",
              {{"criticality", "critical"}, {"status_id", "st-new"}})
      .defect("d3aaaaaa-0000-4000-8000-000000000003", "DF-3", "Totals overflow",
              {{"criticality", "critical"}, {"priority", 3}, {"status_id", "st-new"}})
      .defect("d4aaaaaa-0000-4000-8000-000000000004", "DF-4", "Typo on the sign-in page",
              {{"criticality", "low"}, {"status_id", "st-new"}})
      .defect("d5aaaaaa-0000-4000-8000-000000000005", "DF-5", "Stack trace on error",
              {{"criticality", "high"}, {"priority", 1}, {"status_id", "st-fixed"}})
      .defect("d6aaaaaa-0000-4000-8000-000000000006", "DF-6", "Odd rounding",
              {{"criticality", "blocker"}, {"status_id", "st-new"}})
      .defect(D7, "DF-7", "Mail sent twice", {{"criticality", "low"}, {"status_id", "st-fixed"}, {"archived", true}})
      .comment("defect", D1, "", "Seen again.", "2026-01-12T09:00:00Z");
}

// Builds a scripted reply that serves the given number of requests. Replies for the same path are
// used in the order they were scripted, so two with times 1 answer the first and the second
// request differently.
Scripted answer(int status, std::string body, int times) {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.times = times;
  return s;
}

class Defects : public OpsTest {
 protected:
  // Passes a freshly built seed to the base fixture for each test, so identifiers restart too: the
  // first defect a test creates is DF-8.
  Defects() : OpsTest(seed()) {}
};

// Within one criticality a lower priority number comes first and a defect without priority comes
// last. So critical gives DF-3 (3) before DF-2 (none), and high gives DF-5 (1) before DF-1 (2).
// The unknown value "blocker" sorts after low, and the archived DF-7 is left out by default.
TEST_F(Defects, ListIsMostCriticalFirstThenByPriority) {
  // Server order: high (2), critical (none), critical (3), low, high (1), blocker.
  EXPECT_EQ(identifiers(ListDefects(*s, ctx, {})),
            (std::vector<std::string>{"DF-3", "DF-2", "DF-5", "DF-1", "DF-4", "DF-6"}));
  // The limit applies after sorting: the most critical, not the first from the server.
  EXPECT_EQ(identifiers(ListDefects(*s, ctx, {.Limit = 2})), (std::vector<std::string>{"DF-3", "DF-2"}));
  // Each query sets one filter, or two where they must combine. Open drops DF-5, whose status is
  // closed, while the criticality filter alone keeps it. Status names and search text match in any
  // case. Archived "only" returns DF-7 by itself, and "include" adds it to the others, with DF-4
  // first when both are low and without priority.
  struct Case {
    DefectQuery q;
    std::vector<std::string> want;
  } cases[] = {
      {{.Open = true}, {"DF-3", "DF-2", "DF-1", "DF-4", "DF-6"}},
      {{.Criticality = "high"}, {"DF-5", "DF-1"}},
      {{.Status = "in progress"}, {"DF-1"}},
      {{.Search = "UMLAUT"}, {"DF-1"}},
      {{.Search = "DF-1"}, {}},  // the identifier is not searched
      {{.Archived = "only"}, {"DF-7"}},
      {{.Criticality = "low", .Archived = "include"}, {"DF-4", "DF-7"}},
  };
  // The query is printed as JSON on failure, since the loop would otherwise not show which case
  // went wrong.
  for (const auto& c : cases) EXPECT_EQ(identifiers(ListDefects(*s, ctx, c.q)), c.want) << encodeInput(c.q).dump();
}

TEST_F(Defects, ListChecksInputsAndAsksTheServerForArchived) {
  // A filter value must match exactly, capitals included. Creating a defect is more lenient and
  // accepts " High".
  EXPECT_EQ(failureText([&] { ListDefects(*s, ctx, {.Criticality = "High"}); }),
            "unknown criticality \"High\" (want critical, high, medium or low)");
  EXPECT_EQ(failureText([&] { ListDefects(*s, ctx, {.Archived = "all"}); }),
            "unknown archived option \"all\" (want include or only)");
  // Both bad values are found before any request. The status check that follows does need the
  // server, because the names belong to the product.
  EXPECT_THAT(server.lines(), IsEmpty());
  // The known names are listed by position (1, 2, 3) and not as stored, where Fixed comes first.
  EXPECT_EQ(failureText([&] { ListDefects(*s, ctx, {.Status = "Done"}); }),
            "unknown status \"Done\"; known: New, In Progress, Fixed");

  // Clears only the request log. What the session has remembered stays, which the next expectation
  // relies on.
  server.clearLog();
  // The archived option goes into the URL, but the status does not, so that filter runs on this
  // side. The environments are read although DF-1 is not "New", because names are filled in before
  // the filter drops it.
  ListDefects(*s, ctx, {.Status = "new", .Archived = "include"});
  // The defect workflow is in the memo since the status lookup; only the other is read.
  EXPECT_THAT(server.lines(),
              ElementsAre("GET " + PP + "/defects?archived=include", "GET " + PP + "/statuses?entity_type=requirement",
                          "GET " + PP + "/runtime-environments"));  // DF-1 has one
  // With no defects the result must still be written as an empty JSON list.
  server.withStore([](nlohmann::json& st) { st["products"][0]["defects"] = nlohmann::json::array(); });
  EXPECT_EQ(jsonList(ListDefects(*s, ctx, {})).dump(), "[]");
}

TEST_F(Defects, ShowLabelsLinksAndReadsInOrder) {
  // DF-1 goes into the first path as given. The later paths use the id from that reply. Links are
  // labelled in stored order, requirements and test cases by one request each, components and
  // capabilities from their whole lists. A missing target costs a failed request but does not fail
  // the page.
  DefectDetail d = ShowDefect(*s, ctx, {"DF-1"});
  EXPECT_THAT(
      server.lines(),
      ElementsAre("GET " + PP + "/defects/DF-1",  //
                  "GET " + PP + "/statuses?entity_type=requirement",
                  "GET " + PP + "/statuses?entity_type=defect",  //
                  "GET " + PP + "/runtime-environments",         //
                  "GET " + PP + "/milestones",                   //
                  "GET " + PP + "/sprints",                      //
                  "GET " + PP + "/defects/" + D1 + "/links",     //
                  "GET " + PP + "/requirements/" + FR1,
                  "GET " + PP + "/requirements/r9aaaaaa-0000-4000-8000-000000000009",
                  "GET " + PP + "/test-cases/" + TC1, "GET " + PP + "/test-cases/t9aaaaaa-0000-4000-8000-000000000009",
                  "GET " + PP + "/components",    //
                  "GET " + PP + "/capabilities",  //
                  "GET " + PP + "/defects/" + D1 + "/assignees",
                  "GET " + PP + "/members",  //
                  "GET " + PP + "/comments?owner_id=" + D1 + "&owner_type=defect"));
  // A missing link target becomes "(deleted)". An assignee who is not a member becomes "user:" and
  // the first eight characters of the id, here "u-gone-0". An empty assignee id stays an empty
  // string, and a comment without an author is shown as "deleted user".
  EXPECT_EQ(Json(d), Json::parse(R"j({
    "id": "d1aaaaaa-0000-4000-8000-000000000001", "identifier": "DF-1", "title": "Import stops at an umlaut",
    "criticality": "high", "status": "In Progress", "status_closed": false, "priority": 2, "active": true,
    "environment": "Production",
    "description": "Steps: import.",
    "milestone": "Release 1",
    "sprint": "Sprint 4",
    "links": [
      {"type": "requirement", "id": "r1aaaaaa-0000-4000-8000-000000000001", "label": "FR-1 Import statements"},
      {"type": "requirement", "id": "r9aaaaaa-0000-4000-8000-000000000009", "label": "(deleted)"},
      {"type": "test_case", "id": "t1aaaaaa-0000-4000-8000-000000000001", "label": "Import with umlauts"},
      {"type": "test_case", "id": "t9aaaaaa-0000-4000-8000-000000000009", "label": "(deleted)"},
      {"type": "component", "id": "comp-bank", "label": "Banking"},
      {"type": "capability", "id": "cap-import", "label": "Statement import"}
    ],
    "assignees": ["ann", "user:u-gone-0", ""],
    "comments": [{"author": "deleted user", "created_at": "2026-01-12T09:00:00Z", "body": "Seen again."}]
  })j"));

  // A bare defect keeps every list a list, and has no archived or environment key.
  EXPECT_EQ(Json(ShowDefect(*s, ctx, {"DF-4"})).dump(),
            R"({"id":"d4aaaaaa-0000-4000-8000-000000000004","identifier":"DF-4","title":"Typo on the sign-in page",)"
            R"("criticality":"low","status":"New","status_closed":false,"priority":0,"active":false,)"
            R"("description":"","links":[],"assignees":[],"comments":[]})");
}

TEST_F(Defects, ShowFindsArchivedByShortIDAndRefusesUnknown) {
  server.clearLog();
  // Eight hex characters are taken as the start of an id, in any case. Such a reference cannot be
  // put in a path, so the list is read and searched, with archived defects included. Otherwise
  // DF-7 could not be found.
  DefectDetail d = ShowDefect(*s, ctx, {"D7AAAAAA"});
  EXPECT_EQ(d.Summary.Identifier, "DF-7");
  EXPECT_TRUE(d.Summary.Archived);
  EXPECT_EQ(server.lines()[0], "GET " + PP + "/defects?archived=include");
  // The key is written only when it is true, which is why the detail of DF-4 has none.
  EXPECT_EQ(Json(d)["archived"], true);

  // The error is caught here instead of through failureText because its type matters as well as
  // its text. FAIL() is reached only if nothing was thrown.
  try {
    ShowDefect(*s, ctx, {"DF-17"});
    FAIL();
  } catch (const Error& e) {
    ASSERT_NE(e.find<NotFoundError>(), nullptr);
    EXPECT_EQ(e.text(), "no defect matches \"DF-17\"");
  }
}

TEST_F(Defects, CreateSendsTheDefectThenItsLinksInTargetOrder) {
  // The input is untidy on purpose. Title and criticality are trimmed and the criticality is
  // lowercased, while the description keeps its spaces and line feeds. Names match in any case.
  // "Banking" and "comp-bank" are the same component and must lead to one link.
  NewDefect in{.Title = "  Crash on import  ",
               .Description = " Steps:\n1. import\n",
               .Criticality = " High",
               .Status = "in progress",
               .TestCase = "TestImport",
               .Requirement = "fr-1",
               .Priority = 2,
               .Components = {"Banking", "comp-bank", "web app"},
               .Capabilities = {"statement import"}};
  DefectDetail d = CreateDefect(*s, ctx, in);
  EXPECT_EQ(d.Summary.Identifier, "DF-8");
  // The id is given out by the server, so the expected link paths can only be built after the call
  // returns.
  const std::string links = "POST " + PP + "/defects/" + d.Summary.ID + "/links ";
  // The defect is written first because the links need its id. They then go by kind: requirement,
  // test case, components, capabilities. This holds although the input names the test case before
  // the requirement.
  EXPECT_THAT(writes(), ElementsAre("POST " + PP +
                                        R"(/defects {"title":"Crash on import","description":" Steps:\n1. import\n",)"
                                        R"("criticality":"high","status_id":"st-prog","priority":2})",
                                    links + R"({"target_type":"requirement","target_id":")" + FR1 + "\"}",
                                    links + R"({"target_type":"test_case","target_id":")" + TC1 + "\"}",
                                    links + R"({"target_type":"component","target_id":"comp-bank"})",
                                    links + R"({"target_type":"component","target_id":"comp-web"})",
                                    links + R"({"target_type":"capability","target_id":"cap-import"})"));
  // Six references were given, but two of them name Banking, which leaves five links.
  EXPECT_EQ(d.Links.size(), 5u);
  EXPECT_EQ(d.Summary.Criticality, "high");

  // Fields that were not given are left out of the body altogether. In particular, an unset
  // priority is not sent as 0.
  server.clearLog();
  CreateDefect(*s, ctx, {.Title = "Plain"});
  EXPECT_THAT(writes(), ElementsAre("POST " + PP + R"(/defects {"title":"Plain"})"));
}

TEST_F(Defects, CreateChecksAndResolvesEverythingBeforeWriting) {
  // The first three cases fail on the input alone, the others on a lookup. In the last one Banking
  // resolves and Nowhere does not, and still no defect may be created. The message for " Urgent"
  // quotes the value as typed, with its space.
  struct Case {
    NewDefect in;
    std::string message;
  } cases[] = {
      {{.Title = " "}, "a title is required"},
      {{.Title = "x", .Priority = -1}, "priority must be 0 (none) or a positive number, not -1"},
      {{.Title = "x", .Criticality = " Urgent"},
       "criticality must be one of critical, high, medium, low, not \" Urgent\""},
      {{.Title = "x", .Status = "Closed"}, "unknown status \"Closed\"; known: New, In Progress, Fixed"},
      {{.Title = "x", .Requirement = "FR-404"}, "no requirement or task matches \"FR-404\""},
      {{.Title = "x", .TestCase = "testimport"}, "no test case matches \"testimport\""},  // exact case only
      {{.Title = "x", .Components = {"Banking", "Nowhere"}}, "no component matches \"Nowhere\""},
  };
  for (const auto& c : cases) EXPECT_EQ(failureText([&] { CreateDefect(*s, ctx, c.in); }), c.message);
  // Checked once after the loop, so a write in any of the cases fails here. Reads are not counted,
  // since the lookups need them.
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(Defects, CreateReportsTheFirstLinkThatFailedAndStops) {
  // Used by the first link, to the requirement. The 409 scripted after it then meets the second
  // link, to Banking.
  server.script("POST", "/products/p1/defects/*/links", answer(204, "", 1));
  server.script("POST", "/products/p1/defects/*/links",
                answer(409, R"({"error":{"code":"conflict","message":"link refused"}})", 1));
  try {
    CreateDefect(*s, ctx, {.Title = "x", .Requirement = "FR-1", .Components = {"Banking", "Web app"}});
    FAIL();
  } catch (const Error& e) {
    // The defect already exists when a link fails, so the message has to give its identifier.
    // Without that, a caller might create it a second time.
    EXPECT_EQ(e.text(),
              "defect DF-8 was created, but linking it to component Banking failed: "
              "link refused (conflict, HTTP 409)");
    // The server's error stays reachable inside the outer one, so callers can still examine it as
    // an APIError.
    ASSERT_NE(e.find<APIError>(), nullptr);
  }
  auto w = writes();
  ASSERT_EQ(w.size(), 3u);  // the defect and two link attempts; the third link is not tried
  // rfind with position 0 tests whether the line starts with "POST ". The usual reading of the
  // finished defect would have left a GET as the last line.
  EXPECT_EQ(server.lines().back().rfind("POST ", 0), 0u);  // and nothing is read back
}

TEST_F(Defects, LinkSkipsExistingAndUnlinkChecksAllFirst) {
  // Already linked to Banking: only the Web app link is added.
  LinkDefect(*s, ctx, {.Defect = "DF-1", .Components = {"Banking", "Web app"}});
  // One write for two components: the existing links are read first, and a target that is already
  // linked is passed over without an error.
  EXPECT_THAT(writes(), ElementsAre("POST " + PP + "/defects/" + D1 +
                                    R"(/links {"target_type":"component","target_id":"comp-web"})"));

  server.clearLog();
  // FR-1 exists but is not linked to DF-2. Linking twice is accepted, but unlinking what is not
  // linked is an error.
  EXPECT_EQ(failureText([&] { LinkDefect(*s, ctx, {.Defect = "DF-2", .Requirements = {"FR-1"}, .Unlink = true}); }),
            "defect DF-2 is not linked to FR-1");
  // The link to Banking could be removed, but the unknown capability has to stop the call before
  // the first delete.
  EXPECT_EQ(failureText([&] {
              LinkDefect(*s, ctx, {.Defect = "DF-1", .Components = {"Banking"}, .Capabilities = {"x"}, .Unlink = true});
            }),
            "no capability matches \"x\"");
  // Adds a capability that resolves but is not linked to DF-1. That reaches the check after name
  // resolution, which "x" did not pass.
  server.withStore([](nlohmann::json& st) {
    auto& caps = st["products"][0]["capabilities"];
    caps.push_back({{"id", "cap-export"}, {"name", "Export"}});
  });
  // The session keeps the capability list it read for the earlier calls. Without dropping it,
  // Export would be reported as unknown and not as unlinked.
  s->forget(memo::capabilities);
  EXPECT_EQ(failureText([&] {
              LinkDefect(*s, ctx,
                         {.Defect = "DF-1", .Components = {"Banking"}, .Capabilities = {"Export"}, .Unlink = true});
            }),
            "defect DF-1 is not linked to capability Export");
  // Covers the three refused unlinks together: not one removed the valid Banking link along the
  // way.
  EXPECT_THAT(writes(), IsEmpty());
  // A call that names no target is refused, so it cannot pass for a successful change.
  EXPECT_EQ(failureText([&] { LinkDefect(*s, ctx, {.Defect = "DF-1"}); }),
            "name a requirement, test case, component or capability");

  DefectDetail d =
      LinkDefect(*s, ctx, {.Defect = "DF-1", .TestCases = {"TestImport"}, .Components = {"comp-bank"}, .Unlink = true});
  // A link is deleted by its own id, such as l-tc, and not by the id of its target. The links must
  // therefore be read before they can be removed.
  EXPECT_THAT(writes(), ElementsAre("DELETE " + PP + "/defects/" + D1 + "/links/l-tc",
                                    "DELETE " + PP + "/defects/" + D1 + "/links/l-comp"));
  EXPECT_EQ(d.Links.size(), 5u);  // six seeded, one added, two removed
}

TEST_F(Defects, PriorityStatusAndArchiveSendOneField) {
  // Priority 0 means none and is a real change, so it is sent. A priority that is not given is
  // nullopt, which is refused further down.
  UpdateDefect(*s, ctx, {"DF-1", 0});
  // The reference is a short id and the status has spaces and other capitals. The request must
  // still carry the full defect id and the status id.
  SetDefectStatus(*s, ctx, {.Ref = "d2aaaaaa", .Status = " in progress "});
  DefectDetail d = SetDefectArchived(*s, ctx, {"DF-5", true});
  EXPECT_TRUE(d.Summary.Archived);
  EXPECT_THAT(
      writes(),
      ElementsAre("PATCH " + PP + "/defects/" + D1 + R"( {"priority":0})",
                  "PATCH " + PP + "/defects/d2aaaaaa-0000-4000-8000-000000000002" + R"( {"status_id":"st-prog"})",
                  "PATCH " + PP + "/defects/d5aaaaaa-0000-4000-8000-000000000005" + R"( {"archived":true})"));
  server.clearLog();
  // From here on each call must be refused. Blank references, a missing or negative priority, a
  // blank status and an unknown status each have their own message.
  EXPECT_EQ(failureText([&] { UpdateDefect(*s, ctx, {" ", 1}); }), "a defect reference is required");
  EXPECT_EQ(failureText([&] { UpdateDefect(*s, ctx, {"DF-1", std::nullopt}); }), "nothing to change: give a priority");
  EXPECT_EQ(failureText([&] {
              UpdateDefect(*s, ctx, {"DF-1", -3});
            }),
            "priority must be 0 (none) or a positive number, not -3");
  EXPECT_EQ(failureText([&] { SetDefectStatus(*s, ctx, {.Ref = "DF-1", .Status = " "}); }),
            "a status name is required");
  EXPECT_EQ(failureText([&] { SetDefectStatus(*s, ctx, {.Ref = "DF-1", .Status = "Gone"}); }),
            "unknown status \"Gone\"; known: New, In Progress, Fixed");
  EXPECT_EQ(failureText([&] { SetDefectArchived(*s, ctx, {"", true}); }), "a defect reference is required");
  // Also shows that the unknown status "Gone" was found out by reading the workflow, before the
  // defect was changed.
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(Defects, SetArchivedTriesTheBacklogFirst) {
  // One operation serves requirements, tasks and defects. The reference does not say which it is,
  // so the backlog is asked first, and a defect is looked up only after that finds nothing.
  ArchiveResult r = SetArchived(*s, ctx, {.Ref = "DF-5", .Archived = true});
  EXPECT_EQ(server.lines()[0], "GET " + PP + "/requirements/DF-5");
  EXPECT_EQ(server.lines()[1], "GET " + PP + "/defects/DF-5");
  Json j = r;
  // Asserted and not just expected, because begin().key() is not valid on an empty object. The
  // single key tells the caller which kind was archived.
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j.begin().key(), "defect");
  EXPECT_EQ(j["defect"]["archived"], true);

  try {
    SetArchived(*s, ctx, {.Ref = " XX-9", .Archived = true});
    FAIL();
  } catch (const Error& e) {
    // The kind names everything that was searched, not just the last place tried. The reference is
    // reported as given, with its leading space.
    const NotFoundError* nf = e.find<NotFoundError>();
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(nf->Kind, "requirement, task or defect");
    EXPECT_EQ(nf->Ref, " XX-9");
  }
}

TEST_F(Defects, DeleteByShortIDReturnsTheRef) {
  // DF-7 is archived and is still found by its short id. The returned reference is enough to say
  // what was removed, since the defect can no longer be read.
  trevok::Ref r = DeleteDefect(*s, ctx, {"d7aaaaaa"});
  EXPECT_EQ(r.toJSON().dump(), R"({"id":")" + D7 + R"(","identifier":"DF-7","title":"Mail sent twice"})");
  EXPECT_THAT(writes(), ElementsAre("DELETE " + PP + "/defects/" + D7));
}

}  // namespace
}  // namespace trevok::ops
