// Every typed call over HTTP: the exact request it sends (method, path, sorted query,
// JSON body) and how it reads the answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/context.h"
#include "base/error.h"
#include "client/client.h"
#include "fake_server/fake_server.h"

namespace trevok::client {
namespace {

using fake::FakeServer;
using fake::Scripted;
using ::testing::ElementsAre;

// A product ID with a slash and a blank: it must stay one path segment everywhere.
const std::string P = "p/1 x";
// P as one encoded path segment: the slash becomes %2F and the blank %20, while a blank in a query
// value becomes + instead. Calls are given P and the expected lines are built on PP, so a call
// that pasted the raw ID into its path would log a different line.
const std::string PP = "/api/v1/products/p%2F1%20x";

// Callers that leave times out hand -1 to the script. The test that queues several answers for one
// request line gives each a count of 1, so that successive requests get successive answers.
Scripted answer(int status, std::string body, int times = -1) {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.times = times;
  return s;
}

// GoogleTest builds a new fixture for each TEST_F, so scripts and logged requests never leak from
// one test into the next. Within one test they stay until they are cleared.
class Calls : public ::testing::Test {
 protected:
  // Scripts an answer for the method and path of a request line ("GET /api/v1/x?q=1").
  void scriptFor(const std::string& line, Scripted a) {
    // The first blank ends the method: for "GET /api/v1/x?q=1" it is at index 3, which gives "GET"
    // and a path starting at index 4. The line must hold a blank; without one, npos + 1 wraps to 0
    // and the whole line would serve as both method and path.
    auto space = line.find(' ');
    std::string path = line.substr(space + 1);
    // The query is cut off, so a request with a wrong query still gets its answer and the mistake
    // shows up in the comparison of the logged line. Without a '?' find returns npos, and substr
    // then keeps the whole path.
    server.script(line.substr(0, space), path.substr(0, path.find('?')), std::move(a));
  }

  // Must stay declared before c: members are initialised in declaration order, and c's initialiser
  // uses the server. Destruction runs the other way, so the client goes before the server it talks
  // to.
  FakeServer server{nlohmann::json::object()};
  // The comma operator finishes start() before url() is read, so the client gets the address of a
  // running server.
  Client c = (server.start(), Client::New(server.url(), {WithToken("t")}));
  Ctx ctx = Context::background();
};

// One row of the request table. A row that leaves body out expects an empty body and no content
// type.
struct Case {
  // Returns nothing, so whatever the typed call yields is dropped: the table judges requests, and
  // ReadTheirAnswers judges results.
  std::function<void(const Client&, const Ctx&)> call;
  std::string line;       // the request as the server logs it
  std::string body = "";  // the exact JSON sent; "" for none
};

// The rows also pin what is left out. An empty filter gives no query key, and a create drops empty
// or zero fields, except execution_mode, which is sent even when empty. An update sends each field
// that was set, even to "", false or 0, because clearing a field is not the same as leaving it
// alone.
TEST_F(Calls, SendExactlyTheRequestOfTheirResource) {
  using C = const Client&;
  using X = const Ctx&;
  // Lines and bodies are compared as text, so order and escaping count. The full requirements
  // filter passes kind, category, status, sprint and archived, yet expects the keys in
  // alphabetical order, with "c 1" as c+1 and "s&1" as s%261. In a diff, a revision of 0 or below
  // is omitted: (0, 3) gives ?to=3 and (-1, 0) no query. The link kind "task" shares the
  // requirements path.
  Case cases[] = {
      {[](C c, X x) { c.Version(x); }, "GET /api/v1/version"},
      {[](C c, X x) { c.Me(x); }, "GET /api/v1/user/me"},
      {[](C c, X x) { c.Products(x); }, "GET /api/v1/products"},
      {[](C c, X x) { c.Product(x, P); }, "GET " + PP},
      // requirements and tasks
      {[](C c, X x) { c.Requirements(x, P, "task", "", "", "", ""); }, "GET " + PP + "/requirements?kind=task"},
      {[](C c, X x) { c.Requirements(x, P, "", "", "", "", ""); }, "GET " + PP + "/requirements"},
      {[](C c, X x) { c.Requirements(x, P, "requirement", "c 1", "s&1", "sp", "true"); },
       "GET " + PP + "/requirements?archived=true&category_id=c+1&kind=requirement&sprint_id=sp&status_id=s%261"},
      {[](C c, X x) { c.Requirement(x, P, "FR-12"); }, "GET " + PP + "/requirements/FR-12"},
      {[](C c, X x) { c.Requirement(x, P, "a/b"); }, "GET " + PP + "/requirements/a%2Fb"},
      {[](C c, X x) { c.RequirementChildren(x, P, "r1"); }, "GET " + PP + "/requirements/r1/children"},
      {[](C c, X x) { c.RequirementAssignees(x, P, "r1"); }, "GET " + PP + "/requirements/r1/assignees"},
      {[](C c, X x) { c.RequirementCapabilityLinks(x, P, "r1"); }, "GET " + PP + "/requirements/r1/capabilities"},
      {[](C c, X x) { c.RequirementTestCases(x, P, "r1"); }, "GET " + PP + "/requirements/r1/test-cases"},
      {[](C c, X x) { c.RequirementDefects(x, P, "r1"); }, "GET " + PP + "/requirements/r1/defects"},
      {[](C c, X x) { c.CreateRequirement(x, P, {.Kind = "task", .Title = "Do it", .Priority = 0}); },
       "POST " + PP + "/requirements", R"({"kind":"task","title":"Do it"})"},
      {[](C c, X x) { c.UpdateRequirement(x, P, "r1", {.ParentID = ""}); }, "PATCH " + PP + "/requirements/r1",
       R"({"parent_id":""})"},
      {[](C c, X x) { c.UpdateRequirement(x, P, "r1", {.StatusID = "s2", .IsActive = false, .Priority = 0}); },
       "PATCH " + PP + "/requirements/r1", R"({"status_id":"s2","is_active":false,"priority":0})"},
      {[](C c, X x) { c.DeleteRequirement(x, P, "r1", "delete"); },
       "DELETE " + PP + "/requirements/r1?children=delete"},
      {[](C c, X x) { c.DeleteRequirement(x, P, "r1", ""); }, "DELETE " + PP + "/requirements/r1"},
      // constraints
      {[](C c, X x) { c.Constraints(x, P); }, "GET " + PP + "/constraints"},
      {[](C c, X x) { c.Constraint(x, P, "NFR-1"); }, "GET " + PP + "/constraints/NFR-1"},
      {[](C c, X x) { c.ConstraintCapabilityLinks(x, P, "k1"); }, "GET " + PP + "/constraints/k1/capabilities"},
      {[](C c, X x) { c.ConstraintTestCases(x, P, "k1"); }, "GET " + PP + "/constraints/k1/test-cases"},
      {[](C c, X x) { c.CreateConstraint(x, P, {.CategoryID = "", .Title = "Fast", .Description = "p95 < 1s"}); },
       "POST " + PP + "/constraints", R"({"title":"Fast","description":"p95 < 1s"})"},
      {[](C c, X x) { c.UpdateConstraint(x, P, "k1", {.ComplianceState = "met"}); }, "PATCH " + PP + "/constraints/k1",
       R"({"compliance_state":"met"})"},
      {[](C c, X x) { c.LinkConstraintCapability(x, P, "k1", "cap1"); }, "POST " + PP + "/constraints/k1/capabilities",
       R"({"capability_id":"cap1"})"},
      {[](C c, X x) { c.UnlinkConstraintCapability(x, P, "k1", "cap/1"); },
       "DELETE " + PP + "/constraints/k1/capabilities/cap%2F1"},
      // defects and comments
      {[](C c, X x) { c.Defects(x, P, ""); }, "GET " + PP + "/defects"},
      {[](C c, X x) { c.Defects(x, P, "all"); }, "GET " + PP + "/defects?archived=all"},
      {[](C c, X x) { c.Defect(x, P, "DF-17"); }, "GET " + PP + "/defects/DF-17"},
      {[](C c, X x) { c.DefectLinks(x, P, "d1"); }, "GET " + PP + "/defects/d1/links"},
      {[](C c, X x) { c.DefectAssignees(x, P, "d1"); }, "GET " + PP + "/defects/d1/assignees"},
      {[](C c, X x) { c.CreateDefect(x, P, {.Title = "Crash", .Criticality = "high", .Priority = 0}); },
       "POST " + PP + "/defects", R"({"title":"Crash","criticality":"high"})"},
      {[](C c, X x) {
         // Filled by position, so this row depends on the declaration order of the fields. Every
         // value is different, so two swapped fields would show in the body.
         c.CreateDefect(x, P, {"T", "D", "low", "s", "env", 2});
       },
       "POST " + PP + "/defects",
       R"({"title":"T","description":"D","criticality":"low","status_id":"s","environment_id":"env","priority":2})"},
      {[](C c, X x) { c.UpdateDefect(x, P, "d1", {.Archived = true}); }, "PATCH " + PP + "/defects/d1",
       R"({"archived":true})"},
      {[](C c, X x) { c.AddDefectLink(x, P, "d1", "requirement", "r1"); }, "POST " + PP + "/defects/d1/links",
       R"({"target_type":"requirement","target_id":"r1"})"},
      {[](C c, X x) { c.RemoveDefectLink(x, P, "d1", "l1"); }, "DELETE " + PP + "/defects/d1/links/l1"},
      {[](C c, X x) { c.DeleteDefect(x, P, "d1"); }, "DELETE " + PP + "/defects/d1"},
      {[](C c, X x) { c.Comments(x, P, "requirement", "r1"); },
       "GET " + PP + "/comments?owner_id=r1&owner_type=requirement"},
      {[](C c, X x) { c.CreateComment(x, P, "defect", "d1", "Seen <again> & again"); }, "POST " + PP + "/comments",
       R"({"owner_type":"defect","owner_id":"d1","body":"Seen <again> & again"})"},
      // lookup lists and structure
      {[](C c, X x) { c.Categories(x, P, "requirement"); }, "GET " + PP + "/categories?entity_type=requirement"},
      {[](C c, X x) { c.Statuses(x, P, ""); }, "GET " + PP + "/statuses"},
      {[](C c, X x) { c.Members(x, P); }, "GET " + PP + "/members"},
      {[](C c, X x) { c.Sprints(x, P); }, "GET " + PP + "/sprints"},
      {[](C c, X x) { c.Milestones(x, P); }, "GET " + PP + "/milestones"},
      {[](C c, X x) { c.PyramidLevels(x, P); }, "GET " + PP + "/pyramid-levels"},
      {[](C c, X x) { c.RuntimeEnvironments(x, P); }, "GET " + PP + "/runtime-environments"},
      {[](C c, X x) { c.Components(x, P); }, "GET " + PP + "/components"},
      {[](C c, X x) { c.CreateComponent(x, P, {.Name = "API"}); }, "POST " + PP + "/components", R"({"name":"API"})"},
      {[](C c, X x) { c.UpdateComponent(x, P, "co1", {.Description = ""}); }, "PATCH " + PP + "/components/co1",
       R"({"description":""})"},
      {[](C c, X x) { c.DeleteComponent(x, P, "co1"); }, "DELETE " + PP + "/components/co1"},
      {[](C c, X x) { c.Capabilities(x, P); }, "GET " + PP + "/capabilities"},
      {[](C c, X x) { c.CapabilityRequirementLinks(x, P, "ca1"); }, "GET " + PP + "/capabilities/ca1/requirements"},
      {[](C c, X x) { c.CapabilityTestCases(x, P, "ca1"); }, "GET " + PP + "/capabilities/ca1/test-cases"},
      {[](C c, X x) { c.CapabilityDefects(x, P, "ca1"); }, "GET " + PP + "/capabilities/ca1/defects"},
      {[](C c, X x) { c.CapabilityConstraints(x, P, "ca1"); }, "GET " + PP + "/capabilities/ca1/constraints"},
      {[](C c, X x) { c.CreateCapability(x, P, {.Name = "Search", .ComponentID = "co1"}); },
       "POST " + PP + "/capabilities", R"({"name":"Search","component_id":"co1"})"},
      {[](C c, X x) { c.UpdateCapability(x, P, "ca1", {.ComponentID = ""}); }, "PATCH " + PP + "/capabilities/ca1",
       R"({"component_id":""})"},
      {[](C c, X x) { c.DeleteCapability(x, P, "ca1"); }, "DELETE " + PP + "/capabilities/ca1"},
      {[](C c, X x) { c.LinkCapabilityRequirement(x, P, "ca1", "r1"); },
       "POST " + PP + "/capabilities/ca1/requirements", R"({"requirement_id":"r1"})"},
      {[](C c, X x) { c.UnlinkCapabilityRequirement(x, P, "ca1", "r1"); },
       "DELETE " + PP + "/capabilities/ca1/requirements/r1"},
      // test cases, campaigns and test runs
      {[](C c, X x) { c.TestCases(x, P, "pkg/TestLogin"); },
       "GET " + PP + "/test-cases?test_identifier=pkg%2FTestLogin"},
      {[](C c, X x) { c.TestCases(x, P, ""); }, "GET " + PP + "/test-cases"},
      {[](C c, X x) { c.TestCase(x, P, "tc1"); }, "GET " + PP + "/test-cases/tc1"},
      {[](C c, X x) { c.TestCaseConstraints(x, P, "tc1"); }, "GET " + PP + "/test-cases/tc1/constraints"},
      {[](C c, X x) { c.TestCaseRequirements(x, P, "tc1"); }, "GET " + PP + "/test-cases/tc1/requirements"},
      {[](C c, X x) { c.TestCaseEnvironments(x, P, "tc1"); }, "GET " + PP + "/test-cases/tc1/environments"},
      {[](C c, X x) { c.TestCaseResults(x, P, "tc1"); }, "GET " + PP + "/test-cases/tc1/results"},
      {[](C c, X x) { c.TestCaseDefects(x, P, "tc1"); }, "GET " + PP + "/test-cases/tc1/defects"},
      {[](C c, X x) { c.CreateTestCase(x, P, {.Title = "Login works"}); }, "POST " + PP + "/test-cases",
       R"({"title":"Login works","execution_mode":""})"},
      {[](C c, X x) {
         // Positional again, with distinct values for all seven fields. Together with the row
         // above, which sets the title alone, it separates the fields that vanish when empty from
         // execution_mode, which does not.
         c.CreateTestCase(x, P, {"T", "D", "automatic", "TestX", "ca1", "co1", "pl1"});
       },
       "POST " + PP + "/test-cases",
       R"({"title":"T","description":"D","execution_mode":"automatic","test_identifier":"TestX","capability_id":"ca1","component_id":"co1","pyramid_level_id":"pl1"})"},
      {[](C c, X x) { c.UpdateTestCase(x, P, "tc1", {.ComponentID = "co2"}); }, "PATCH " + PP + "/test-cases/tc1",
       R"({"component_id":"co2"})"},
      {[](C c, X x) { c.LinkTestCaseRequirement(x, P, "tc1", "r1"); }, "POST " + PP + "/test-cases/tc1/requirements",
       R"({"requirement_id":"r1"})"},
      {[](C c, X x) { c.UnlinkTestCaseRequirement(x, P, "tc1", "r1"); },
       "DELETE " + PP + "/test-cases/tc1/requirements/r1"},
      {[](C c, X x) { c.LinkTestCaseConstraint(x, P, "tc1", "k1"); }, "POST " + PP + "/test-cases/tc1/constraints",
       R"({"constraint_id":"k1"})"},
      {[](C c, X x) { c.UnlinkTestCaseConstraint(x, P, "tc1", "k1"); },
       "DELETE " + PP + "/test-cases/tc1/constraints/k1"},
      {[](C c, X x) { c.Campaigns(x, P); }, "GET " + PP + "/campaigns"},
      {[](C c, X x) { c.CampaignProgress(x, P, "cp1"); }, "GET " + PP + "/campaigns/cp1/progress"},
      {[](C c, X x) { c.CampaignResults(x, P, "cp1"); }, "GET " + PP + "/campaigns/cp1/results"},
      {[](C c, X x) {
         // The outer braces of Results make the list and the inner ones its single element, hence
         // an array of one object in the body. Designated initialisers must follow the declaration
         // order, and the JSON keys come out in that order too.
         c.IngestTestRun(x, P,
                         {.Source = "gotest",
                          .Revision = "abc",
                          .DryRun = true,
                          .Results = {{.TestIdentifier = "TestA", .Status = "passed", .DurationMS = 4}}});
       },
       "POST " + PP + "/test-runs",
       R"({"source":"gotest","revision":"abc","dry_run":true,"results":[{"test_identifier":"TestA","status":"passed","duration_ms":4}]})"},
      // documents and the specification
      {[](C c, X x) { c.Documents(x, P, "current", "", "", true); },
       "GET " + PP + "/documents?body=true&state=current"},
      {[](C c, X x) { c.Documents(x, P, "", "yaml", "rate limit", false); },
       "GET " + PP + "/documents?format=yaml&q=rate+limit"},
      {[](C c, X x) { c.Document(x, P, "DOC-3"); }, "GET " + PP + "/documents/DOC-3"},
      {[](C c, X x) { c.DocumentRevisions(x, P, "d1"); }, "GET " + PP + "/documents/d1/revisions"},
      {[](C c, X x) { c.DocumentRevision(x, P, "d1", 12); }, "GET " + PP + "/documents/d1/revisions/12"},
      {[](C c, X x) { c.DocumentDiff(x, P, "d1", 0, 3); }, "GET " + PP + "/documents/d1/diff?to=3"},
      {[](C c, X x) { c.DocumentDiff(x, P, "d1", 2, 10); }, "GET " + PP + "/documents/d1/diff?from=2&to=10"},
      {[](C c, X x) { c.DocumentDiff(x, P, "d1", -1, 0); }, "GET " + PP + "/documents/d1/diff"},
      {[](C c, X x) { c.DocumentLinks(x, P, "d1", "test_case"); }, "GET " + PP + "/documents/d1/test-cases"},
      {[](C c, X x) { c.DocumentLinks(x, P, "d1", "constraint"); }, "GET " + PP + "/documents/d1/constraints"},
      {[](C c, X x) { c.DocumentLinks(x, P, "d1", "task"); }, "GET " + PP + "/documents/d1/requirements"},
      {[](C c, X x) { c.CreateDocument(x, P, {.Title = "Schema", .Body = "a: 1\n", .Format = "yaml"}); },
       "POST " + PP + "/documents", R"({"title":"Schema","body":"a: 1\n","format":"yaml"})"},
      {[](C c, X x) { c.UpdateDocument(x, P, "d1", {.Title = "New", .ComponentID = ""}); },
       "PATCH " + PP + "/documents/d1", R"({"title":"New","component_id":""})"},
      {[](C c, X x) { c.DeleteDocument(x, P, "d1"); }, "DELETE " + PP + "/documents/d1"},
      {[](C c, X x) { c.RestoreDocument(x, P, "d1", 2); }, "POST " + PP + "/documents/d1/restore", R"({"revision":2})"},
      {[](C c, X x) { c.LinkDocument(x, P, "d1", "requirement", "r1"); }, "POST " + PP + "/documents/d1/requirements",
       R"({"target_id":"r1"})"},
      {[](C c, X x) { c.LinkDocument(x, P, "d1", "test_case", "tc1"); }, "POST " + PP + "/documents/d1/test-cases",
       R"({"target_id":"tc1"})"},
      {[](C c, X x) { c.UnlinkDocument(x, P, "d1", "constraint", "k1"); },
       "DELETE " + PP + "/documents/d1/constraints/k1"},
      {[](C c, X x) { c.Specification(x, P, false, false); }, "GET " + PP + "/specification"},
      {[](C c, X x) { c.Specification(x, P, true, true); }, "GET " + PP + "/specification?drafts=true&tasks=true"},
  };
  // All rows share one server and one client, so each round has to reset what the round before
  // left behind.
  for (const auto& tc : cases) {
    // Several rows differ in their query alone, such as the two plain requirement lists, and so
    // script the same method and path. Clearing keeps an earlier row's answer from being served
    // here.
    server.clearScripts();
    // With an empty log, reqs[0] below is this row's request and the size counts this row's
    // requests alone.
    server.clearLog();
    // One answer serves every row: null data reads as an empty result, and Specification takes the
    // body as text.
    scriptFor(tc.line, answer(200, R"({"data":null})"));
    try {
      tc.call(c, ctx);
    } catch (const Error& e) {
      // Records the failure without leaving the loop, so the request that was logged is still
      // compared below.
      ADD_FAILURE() << tc.line << ": " << e.text();
    }
    auto reqs = server.requests();
    // Fatal, because reqs[0] would be out of range on an empty log. A size above 1 means the call
    // sent something extra, such as a retry or a lookup. Either way the remaining rows do not run.
    ASSERT_EQ(reqs.size(), 1u) << tc.line;
    // This is where a wrong query is caught, since the script matched on the path alone.
    EXPECT_EQ(reqs[0].line(), tc.line);
    EXPECT_EQ(reqs[0].body, tc.body) << tc.line;
    // The content type goes with a body and is absent without one: a DELETE row expects 0, a POST
    // row with JSON expects 1. The log is asked for the header name in lower case.
    EXPECT_EQ(reqs[0].headers.count("content-type"), tc.body.empty() ? 0u : 1u) << tc.line;
  }
}

// Each block scripts a path of its own, so nothing needs clearing in between. The value to read
// sits under "data" in the answer.
TEST_F(Calls, ReadTheirAnswers) {
  // The second item lacks "documents" and carries a key the client does not know; neither may make
  // the read fail.
  scriptFor("GET " + PP + "/requirements", answer(200, R"({"data":[
      {"id":"r1","identifier":"FR-1","title":"One","documents":[{"identifier":"DOC-1"}]},
      {"id":"r2","identifier":"FR-2","title":"Two","unknown":true}]})"));
  auto reqs = c.Requirements(ctx, P, "", "", "", "", "");
  // Fatal, because the next lines index into the list.
  ASSERT_EQ(reqs.size(), 2u);
  // at() throws if the nested documents were lost, where [] would read past the end of an empty
  // list.
  EXPECT_EQ(reqs[0].Documents.at(0).Identifier, "DOC-1");
  EXPECT_EQ(reqs[1].Title, "Two");

  // A list of bare strings instead of objects. ElementsAre checks order and length as well as the
  // values.
  scriptFor("GET " + PP + "/test-cases/tc1/environments", answer(200, R"({"data":["linux","windows"]})"));
  EXPECT_THAT(c.TestCaseEnvironments(ctx, P, "tc1"), ElementsAre("linux", "windows"));

  scriptFor("GET " + PP + "/campaigns/cp1/progress",
            answer(200, R"({"data":{"counts":{"passed":4,"failed":1},"verdict":"failed"}})"));
  auto progress = c.CampaignProgress(ctx, P, "cp1");
  EXPECT_EQ(progress.Verdict, "failed");
  // The answer names passed before failed and the expected value lists them the other way round,
  // so the result must not hang on the order in the answer.
  EXPECT_EQ(progress.Counts, (Counts{{"failed", 1}, {"passed", 4}}));

  // A single object where a list belongs must raise an error, not pass for an empty list or a list
  // of one.
  scriptFor("GET " + PP + "/members", answer(200, R"({"data":{"user_id":"u1"}})"));
  try {
    c.Members(ctx, P);
    // Reached only when nothing was thrown. Without it a silent success would skip the catch block
    // and the test would pass.
    ADD_FAILURE() << "an object was read as a list";
  } catch (const Error& e) {
    // substr(7) drops the seven characters of "/api/v1", so the message names the path as
    // "/products/p%2F1%20x/members", still encoded.
    EXPECT_EQ(e.text(), "decode response from GET " + PP.substr(7) + "/members: want a list, got object");
  }
  // Null, unlike an object, is a valid way to say that the list is empty.
  scriptFor("GET " + PP + "/sprints", answer(200, R"({"data":null})"));
  EXPECT_TRUE(c.Sprints(ctx, P).empty());
}

// LinkDocument returns nothing, so its success must depend on the status and not on what the body
// holds.
TEST_F(Calls, CallsWithoutResultSucceedOnAny2xx) {
  // Three answers wait on one request line, each good for one request: no body, a JSON body nobody
  // needs, and a body that is not JSON and would throw if it were decoded.
  scriptFor("POST " + PP + "/documents/d1/requirements", answer(204, "", 1));
  scriptFor("POST " + PP + "/documents/d1/requirements", answer(200, R"({"data":{"linked":true}})", 1));
  scriptFor("POST " + PP + "/documents/d1/requirements", answer(201, "not even JSON", 1));
  // One call per queued answer; the printed i tells which of the three was refused.
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(c.LinkDocument(ctx, P, "d1", "requirement", "r1")) << i;

  // A call that ignores the body on success must still read it on failure, to report the server's
  // code and message.
  scriptFor("DELETE " + PP + "/defects/d1", answer(404, R"({"error":{"code":"not_found","message":"no defect"}})"));
  try {
    c.DeleteDefect(ctx, P, "d1");
    ADD_FAILURE() << "a 404 succeeded";
  } catch (const Error& e) {
    EXPECT_TRUE(IsNotFound(e));
    // The message comes first, then the code and the status in brackets.
    EXPECT_EQ(e.text(), "no defect (not_found, HTTP 404)");
  }
}

// A 503 is the sort of answer a client may be tempted to retry, but a repeated POST could create a
// second requirement. So each write must fail at once and leave the decision to the caller.
TEST_F(Calls, WritesAreAttemptedOnce) {
  // The product ID "p" needs no encoding, so the lines are spelled out here without PP.
  for (const char* line : {"POST /api/v1/products/p/requirements", "PATCH /api/v1/products/p/requirements/r1",
                           "DELETE /api/v1/products/p/requirements/r1"}) {
    scriptFor(line, answer(503, ""));
  }
  EXPECT_THROW(c.CreateRequirement(ctx, "p", {.Title = "T"}), Error);
  EXPECT_THROW(c.UpdateRequirement(ctx, "p", "r1", {.Archived = true}), Error);
  EXPECT_THROW(c.DeleteRequirement(ctx, "p", "r1", ""), Error);
  // One request for each of the three calls. The log is never cleared in this test, so a retry of
  // any of them would raise the count.
  EXPECT_EQ(server.requests().size(), 3u);
}

// The one call here whose answer is text rather than JSON under "data": it must come back
// unchanged, blank lines and final newline included.
TEST_F(Calls, SpecificationIsTheBodyAsItIs) {
  const std::string markdown = "# Product\n\n## FR-1 Login\n\nUsers log in.\n";
  // Kept in a variable because answer() sets no headers and this one needs its content type.
  Scripted md = answer(200, markdown);
  md.headers["Content-Type"] = "text/markdown; charset=utf-8";
  scriptFor("GET " + PP + "/specification", md);
  EXPECT_EQ(c.Specification(ctx, P, false, false), markdown);

  // The Markdown answer was scripted for the same method and path; dropping it makes the 403 the
  // answer to the next call.
  server.clearScripts();
  scriptFor("GET " + PP + "/specification", answer(403, R"({"error":{"code":"forbidden","message":"role required"}})"));
  try {
    // Asking for drafts adds a query, which the script does not look at, so the 403 still applies.
    c.Specification(ctx, P, true, false);
    ADD_FAILURE() << "an error answer was returned as text";
  } catch (const Error& e) {
    // Fatal, because the checks below make sense only if an APIError is in the chain. The error
    // body must be parsed here even though a successful one is passed through as text.
    ASSERT_NE(e.find<APIError>(), nullptr);
    EXPECT_TRUE(IsForbidden(e));
    EXPECT_EQ(e.text(), "role required (forbidden, HTTP 403)");
  }
}

// An empty ID would leave an empty path segment, and "/requirements/" no longer names one
// requirement. The three calls cover an empty item ID, an empty product ID beside a valid item ID,
// and a product ID on its own.
TEST_F(Calls, RefuseEmptyIDsWithoutSending) {
  EXPECT_THROW(c.Requirement(ctx, P, ""), Error);
  EXPECT_THROW(c.DeleteDocument(ctx, "", "d1"), Error);
  EXPECT_THROW(c.Product(ctx, ""), Error);
  // The thrown errors alone would not prove this, since nothing is scripted and a request that
  // went out could fail too. The empty log shows that the calls stopped before sending.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace trevok::client
