// Test case and campaign operations over HTTP against the fake server: filters and their
// refusals, the test case page with deleted requirements and environments, the order of
// its reads, link checks that write nothing, and the campaign with its attention list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "ops/campaigns.h"
#include "ops/session.h"
#include "ops/testcases.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Full path as the request log shows it. Scripted answers and decode errors use the same path
// without the leading "/api/v1", so a test that needs the short form cuts seven characters off the
// front.
const std::string PP = "/api/v1/products/p1";
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";
// The leading "tc2a" is not shared with another seeded test case, so the link test can name this
// one by the prefix "Tc2a". Keep the beginnings distinct when adding IDs.
const std::string TC2 = "tc2aaaaa-0000-4000-8000-000000000002";
const std::string TC3 = "tc3aaaaa-0000-4000-8000-000000000003";
const std::string TC4 = "tc4aaaaa-0000-4000-8000-000000000004";

// The order of calls carries meaning: verifies, constraintIds, environments and document attach to
// the item added just before them, here tc1, and the closing link belongs to defect d1. Some
// references point at nothing on purpose: requirement r9gone, environment env-old, and a result
// with an empty test case ID stand for records that were deleted. Campaign positions matter too,
// since a later test changes entries 1 and 2 by index.
nlohmann::json seed() {
  // Inside trevok::ops the name testing finds trevok::testing, which is why the GoogleTest names
  // in this file need the leading "::". The chain ends in a Seed&, and its implicit conversion to
  // json makes the return value.
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Dev task", "DT", 2)
      .category("cat-ac", "constraint", "Architecture", "AC", 3)
      .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .pyramidLevel("pl-unit", "Unit")
      .environment("env-stg", "Staging")
      .component("comp-bank", "Banking")
      .component("comp-web", "Web")
      .capability("cap-import", "Statement import", "comp-bank")
      .capability("cap-login", "Login", "comp-web")
      .requirement(FR1, "FR-1", "Import statements")
      .task("t1", "DT-1", "Write the parser", {{"category_id", "cat-dt"}})
      .constraint("ac1", "AC-1", "Integer amounts", {{"category_id", "cat-ac"}})
      .constraint("ac2", "AC-2", "UTF-8 only", {{"category_id", "cat-ac"}})
      .testCase("tc1", "Import a CAMT file", "automatic",
                {{"test_identifier", "bank.TestImport"},
                 {"component_id", "comp-bank"},
                 {"capability_id", "cap-import"},
                 {"pyramid_level_id", "pl-unit"},
                 {"description", "Reads a file."}})
      .verifies(FR1)
      .verifies("r9gone", "definition_of_done")
      .constraintIds({"ac1"})
      .environments({"Staging"})
      .document("doc-1", "DOC-1", "CAMT format")
      .testCase(TC2, "Log in", "manual", {{"component_id", "comp-web"}, {"capability_id", "cap-login"}})
      .testCase(TC3, "Import twice", "automatic", {{"test_identifier", "bank.TestDUPLICATE"}})
      .testCase(TC4, "Export", "manual")
      .campaign("camp1", "Sprint 4", "closed")
      .campaign("camp2", "Beta", "active", {{"starts_at", "2026-01-19T00:00:00Z"}})
      .campaign("camp3", "Beta 2", "active")
      .result("tc1", "camp1", "passed", "2026-01-05T10:00:00Z",
              {{"environment_id", "env-old"}, {"environment_name", "Legacy"}})
      .result("tc1", "camp2", "failed", "2026-01-20T10:00:00Z", {{"environment_id", "env-stg"}, {"defect_id", "d1"}})
      .result("", "camp2", "blocked", "2026-01-20T11:00:00Z", {{"test_title", "Old test"}})
      .result(TC2, "camp2", "passed", "2026-01-20T12:00:00Z")
      .result(TC3, "camp2", "retest", "")
      .defect("d1", "DF-1", "Umlauts break", {{"criticality", "high"}})
      .link("test_case", "tc1");
}

// GoogleTest builds a new fixture object for each test, and the constructor calls seed() again, so
// a test may change the server's store or script answers without touching its neighbours.
class TestCases : public OpsTest {
 protected:
  TestCases() : OpsTest(seed()) {}
  // Keeps the order of the list, so comparing the result with a vector checks the sequence as well
  // as the selection.
  static std::vector<std::string> titles(const std::vector<TestCaseSummary>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.Title);
    return out;
  }
};

// Names of components and capabilities match in any letter case, and a component may also be given
// by ID. With Search "IMPORT" both "Import a CAMT file" and "Import twice" qualify, and Limit 1
// keeps the first. A limit of -1 cuts nothing, like the default query.
TEST_F(TestCases, ListFiltersInServerOrder) {
  struct Case {
    TestCaseQuery q;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"Import a CAMT file", "Log in", "Import twice", "Export"}},
      {{.Mode = "manual"}, {"Log in", "Export"}},
      {{.Component = "banking"}, {"Import a CAMT file"}},
      {{.Component = "comp-web"}, {"Log in"}},
      {{.Capability = "statement import"}, {"Import a CAMT file"}},
      {{.Search = "testdup"}, {"Import twice"}},  // in the test identifier only
      {{.Search = "IMPORT", .Limit = 1}, {"Import a CAMT file"}},
      {{.Limit = 2}, {"Import a CAMT file", "Log in"}},
      {{.Limit = -1}, {"Import a CAMT file", "Log in", "Import twice", "Export"}},
  };
  // The encoded query is printed on a mismatch, because otherwise a failing row of the table could
  // not be told from the others.
  for (const auto& c : cases) EXPECT_EQ(titles(ListTestCases(*s, ctx, c.q)), c.want) << encodeInput(c.q).dump();
  EXPECT_EQ(ListTestCases(*s, ctx, {}).front().ShortID, "tc1");  // shorter than 8: the whole ID
}

TEST_F(TestCases, ListRefusesBeforeAnyRequestAndAnEmptyListReadsNoNames) {
  // The mode is compared exactly, so a capital letter is enough for a refusal. It needs no data
  // from the server, hence the empty log checked next; that check has to come before the component
  // case, which must look names up.
  EXPECT_EQ(failureText([&] { ListTestCases(*s, ctx, {.Mode = "Manual"}); }),
            "unknown execution mode \"Manual\" (want manual or automatic)");
  EXPECT_THAT(server.lines(), IsEmpty());
  EXPECT_EQ(failureText([&] { ListTestCases(*s, ctx, {.Component = " banking"}); }),
            "no component matches \"banking\"");  // the name is compared untrimmed

  // Components and capabilities stay in the store. The single request expected below therefore
  // shows that the names were skipped because the list was empty, not because there were none to
  // read.
  server.withStore([](nlohmann::json& st) { st["products"][0]["test_cases"] = nlohmann::json::array(); });
  server.clearLog();
  EXPECT_EQ(jsonList(ListTestCases(*s, ctx, {})).dump(), "[]");
  EXPECT_THAT(server.lines(), ElementsAre("GET " + PP + "/test-cases"));
}

// The names are read while the list is read only where it is known not to be empty: an
// answer whose shape hides that is read first, and an unreadable one fails the listing.
TEST_F(TestCases, ListReadsNamesOnlyForAListKnownNotEmpty) {
  // Putting "meta" ahead of "data" is what hides the emptiness: the answer is an object that has
  // to be read before anyone can tell that its list holds nothing.
  server.script("GET", "/products/p1/test-cases", {.body = R"({"meta":{},"data":[]})", .times = 1});
  EXPECT_EQ(jsonList(ListTestCases(*s, ctx, {})).dump(), "[]");
  EXPECT_THAT(server.lines(), ElementsAre("GET " + PP + "/test-cases"));

  // Same envelope, now with one entry. Its pyramid level is only an ID, so the expected "Unit" can
  // come only from the name lists read afterwards.
  server.script(
      "GET", "/products/p1/test-cases",
      {.body = R"({"meta":{},"data":[{"id":"tc9","title":"Late","pyramid_level_id":"pl-unit"}]})", .times = 1});
  server.clearLog();
  auto list = ListTestCases(*s, ctx, {});
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].PyramidLevel, "Unit");
  EXPECT_THAT(server.lines(), ElementsAre("GET " + PP + "/test-cases", "GET " + PP + "/components",
                                          "GET " + PP + "/capabilities", "GET " + PP + "/pyramid-levels"));

  // The ID is a number where a string is expected, which makes the entry undecodable. Only the
  // start of the message is compared, leaving the detail after the path free to change.
  server.script("GET", "/products/p1/test-cases", {.body = R"({"data":[{"id":7}]})", .times = 1});
  EXPECT_THAT(failureText([&] { ListTestCases(*s, ctx, {}); }),
              ::testing::StartsWith("decode response from GET " + PP.substr(7) + "/test-cases"));
}

// The test case is named by its test identifier. The whole page is compared as text, so key order
// and omitted keys count as much as values. The missing requirement r9gone stays on the page with
// an empty title and no identifier, and env-old shows the name stored with the result plus "
// (deleted)".
TEST_F(TestCases, PageListsDeletedRequirementsAndEnvironmentsInReadOrder) {
  EXPECT_EQ(
      Json(ShowTestCase(*s, ctx, {"bank.TestImport"})).dump(),
      R"j({"id":"tc1","short_id":"tc1","title":"Import a CAMT file","mode":"automatic","test_identifier":"bank.TestImport",)j"
      R"j("component":"Banking","capability":"Statement import","pyramid_level":"Unit","description":"Reads a file.",)j"
      R"j("requirements":[{"id":")j" +
          FR1 +
          R"j(","identifier":"FR-1","title":"Import statements","link_type":"verifies"},)j"
          R"j({"id":"r9gone","title":"","link_type":"definition_of_done"}],)j"
          R"j("constraints":[{"id":"ac1","identifier":"AC-1","title":"Integer amounts"}],"environments":["Staging"],)j"
          R"j("results":[{"campaign":"Sprint 4","campaign_status":"closed","environment":"Legacy (deleted)","status":"passed",)j"
          R"j("executed_at":"2026-01-05T10:00:00Z"},{"campaign":"Beta","campaign_status":"active","environment":"Staging",)j"
          R"j("status":"failed","defect_id":"d1","defect":"DF-1","executed_at":"2026-01-20T10:00:00Z"}],)j"
          R"j("defects":[{"id":"d1","identifier":"DF-1","title":"Umlauts break","criticality":"high","status":"New",)j"
          R"j("status_closed":false,"priority":0,"active":false}],)j"
          R"j("documents":[{"id":"doc-1","identifier":"DOC-1","title":"CAMT format"}],"comments":[]})j");
  const std::string T = "GET " + PP + "/test-cases/tc1";
  // The first four reads serve to find the test case and its names; the rest fill the page.
  // Requirements are fetched one by one, including the one that is gone. ElementsAre demands
  // exactly these requests in this order, so an added, dropped or moved read fails here.
  EXPECT_THAT(
      server.lines(),
      ElementsAre("GET " + PP + "/test-cases", "GET " + PP + "/components", "GET " + PP + "/capabilities",
                  "GET " + PP + "/pyramid-levels", T, T + "/requirements", "GET " + PP + "/requirements/" + FR1,
                  "GET " + PP + "/requirements/r9gone", T + "/constraints", "GET " + PP + "/runtime-environments",
                  T + "/environments", T + "/results", "GET " + PP + "/campaigns",
                  "GET " + PP + "/defects?archived=include", T + "/defects",
                  "GET " + PP + "/statuses?entity_type=requirement", "GET " + PP + "/statuses?entity_type=defect",
                  "GET " + PP + "/comments?owner_id=tc1&owner_type=test_case", "GET " + PP + "/members"));
}

// With the single read answering 404, the page falls back on what the list gave, and the seeded
// document DOC-1 is missing from it. With the defects refused, a result keeps its defect ID but
// has no identifier to show.
TEST_F(TestCases, PageToleratesAFailingSingleReadAndAnUnreadableDefectList) {
  server.script("GET", "/products/p1/test-cases/tc1", {.status = 404, .body = "{}", .times = 1});
  server.script("GET", "/products/p1/defects?archived=include", {.status = 403, .body = "{}", .times = 1});
  TestCaseDetail d = ShowTestCase(*s, ctx, {"tc1"});
  EXPECT_THAT(d.Documents, IsEmpty());
  // ASSERT rather than EXPECT, since the lines below index the second result and must not run on a
  // shorter list.
  ASSERT_EQ(d.Results.size(), 2u);
  EXPECT_EQ(d.Results[1].DefectID, "d1");
  EXPECT_EQ(d.Results[1].Defect, "");
}

// Several rows pair a valid part with a bad one: FR-1 is linked to tc1 but Login is not its
// capability, and AC-1 exists but SC-9 does not. Everything must be checked before the first
// write, or the valid half would already be stored. DT-1 is refused because it is a requirement
// record of kind "task".
TEST_F(TestCases, LinkRefusalsWriteNothing) {
  struct Case {
    TestCaseLinks in;
    std::string want;
  } cases[] = {
      {{.TestCase = "tc1"}, "name a requirement, constraint, capability or component"},
      {{.TestCase = "tc1", .Requirement = "FR-1", .Capability = "Login", .Unlink = true},
       "test case is not linked to capability \"Login\""},
      {{.TestCase = "tc1", .Component = "web", .Unlink = true}, "test case is not linked to component \"Web\""},
      {{.TestCase = "tc1", .Requirement = "DT-1"}, "no requirement matches \"DT-1\""},
      {{.TestCase = "tc1", .Constraints = {"AC-1", "SC-9"}}, "no constraint matches \"SC-9\""},
      {{.TestCase = "nope", .Requirement = "FR-1"}, "no test case matches \"nope\""},
  };
  for (const auto& c : cases) EXPECT_EQ(failureText([&] { LinkTestCase(*s, ctx, c.in); }), c.want);
  // Checked once after the loop, so it covers all the rows together.
  EXPECT_THAT(writes(), IsEmpty());
}

// References of several forms (ID prefix, identifier, name) must reach the server as IDs.
TEST_F(TestCases, LinkAndUnlinkWriteInOrder) {
  TestCaseDetail d = LinkTestCase(*s, ctx,
                                  {.TestCase = "Tc2a",
                                   .Requirement = "FR-1",
                                   .Constraints = {"AC-1", "ac-2"},
                                   .Capability = "Statement import",
                                   .Component = "Banking"})
                         .Item;
  // The seed gave this test case the capability Login, so the new name shows that the returned
  // item reflects the change.
  EXPECT_EQ(d.Summary.Capability, "Statement import");
  EXPECT_EQ(d.Requirements.size(), 1u);
  LinkTestCase(
      *s, ctx,
      {.TestCase = "bank.TestImport", .Requirement = "FR-1", .Capability = "Statement import", .Unlink = true});
  const std::string T = PP + "/test-cases/";
  // Each constraint gets its own POST, in the order given, while component and capability share
  // one PATCH. Unlinking deletes the requirement link but clears the capability by patching it to
  // an empty string; the component was not named and is not sent.
  EXPECT_THAT(writes(),
              ElementsAre("POST " + T + TC2 + R"j(/requirements {"requirement_id":")j" + FR1 + "\"}",
                          "POST " + T + TC2 + R"j(/constraints {"constraint_id":"ac1"})j",
                          "POST " + T + TC2 + R"j(/constraints {"constraint_id":"ac2"})j",
                          "PATCH " + T + TC2 + R"j( {"component_id":"comp-bank","capability_id":"cap-import"})j",
                          "DELETE " + T + "tc1/requirements/" + FR1, "PATCH " + T + R"j(tc1 {"capability_id":""})j"));
}

class Campaigns : public OpsTest {
 protected:
  Campaigns() : OpsTest(seed()) {}
};

// Two campaigns are active, and without a name Beta is the one reported. Of its four results the
// passed one is left out of the attention list, and the other three keep their seeded order. The
// result without a test case shows its stored title plus " (deleted)", and the retest has no
// executed_at key because its time is empty.
TEST_F(Campaigns, ActiveCampaignListsEveryResultThatNeedsAttention) {
  EXPECT_EQ(Json(CampaignStatus(*s, ctx, {})).dump(),
            R"j({"campaign":{"id":"camp2","name":"Beta","status":"active","starts_at":"2026-01-19T00:00:00Z",)j"
            R"j("verdict":"failing","total":4,"counts":{"blocked":1,"failed":1,"passed":1,"retest":1},"attention":[)j"
            R"j({"campaign":"Beta","campaign_status":"active","test_case":{"id":"tc1","title":"Import a CAMT file"},)j"
            R"j("test_identifier":"bank.TestImport","environment":"Staging","status":"failed","defect_id":"d1",)j"
            R"j("defect":"DF-1","executed_at":"2026-01-20T10:00:00Z"},)j"
            R"j({"campaign":"Beta","campaign_status":"active","test_case":{"id":"","title":"Old test (deleted)"},)j"
            R"j("status":"blocked","executed_at":"2026-01-20T11:00:00Z"},)j"
            R"j({"campaign":"Beta","campaign_status":"active","test_case":{"id":")j" +
                TC3 + R"j(","title":"Import twice"},"test_identifier":"bank.TestDUPLICATE","status":"retest"}]}})j");
}

// The name matches in another letter case and must select "Beta 2", not "Beta". With no results
// there is nothing to name, so neither test cases nor defects are requested.
TEST_F(Campaigns, NamedCampaignWithoutResultsReadsNoTestCases) {
  EXPECT_EQ(
      Json(CampaignStatus(*s, ctx, {"beta 2"})).dump(),
      R"j({"campaign":{"id":"camp3","name":"Beta 2","status":"active","verdict":"no_results","total":0,"counts":{}}})j");
  EXPECT_THAT(server.lines(),
              ElementsAre("GET " + PP + "/campaigns", "GET " + PP + "/campaigns/camp3/progress",
                          "GET " + PP + "/campaigns/camp3/results", "GET " + PP + "/runtime-environments"));
  // An unknown name is an error, unlike the case below where no name is given and nothing is
  // active.
  EXPECT_TRUE(failure([&] { CampaignStatus(*s, ctx, {"Gamma"}); }).find<NotFoundError>());
}

TEST_F(Campaigns, NoActiveCampaignIsAMessageNotAnError) {
  // Entries 1 and 2 are camp2 and camp3, the two active campaigns of the seed; camp1 is closed
  // already.
  server.withStore([](nlohmann::json& st) {
    st["products"][0]["campaigns"][1]["status"] = "Active";  // another letter case is not active
    st["products"][0]["campaigns"][2]["status"] = "closed";
  });
  EXPECT_EQ(Json(CampaignStatus(*s, ctx, {})).dump(),
            R"j({"campaign":null,"message":"no testing campaign is active"})j");
}

}  // namespace
}  // namespace trevok::ops
