// Test case synchronisation over HTTP against the fake server: which tests of a run get a
// test case (subtests roll up, duplicates and blanks count once, any test case counts as
// existing), the order of creation, resolution before any write, dry runs, refusals, and
// the result that comes with a failure after the first creation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "ops/session.h"
#include "ops/sync.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PP = "/api/v1/products/p1";
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";

// The manual test case has a test identifier too, so both modes can count as existing. DT-1 is
// there to be refused as a requirement, and two constraints make the order of linking visible.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Dev task", "DT", 2)
      .category("cat-ac", "constraint", "Architecture", "AC", 3)
      .pyramidLevel("pl-unit", "Unit")
      .pyramidLevel("pl-int", "Integration")
      .component("comp-bank", "Banking")
      .capability("cap-import", "Statement import", "comp-bank")
      .requirement(FR1, "FR-1", "Import statements")
      .task("t1", "DT-1", "Write the parser", {{"category_id", "cat-dt"}})
      .constraint("ac1", "AC-1", "Integer amounts", {{"category_id", "cat-ac"}})
      .constraint("ac2", "AC-2", "UTF-8 only", {{"category_id", "cat-ac"}})
      .testCase("tc1", "Existing", "automatic", {{"test_identifier", "app.TestExisting"}})
      .testCase("tc2", "By hand", "manual", {{"test_identifier", "app.TestByHand"}});
}

class Sync : public OpsTest {
 protected:
  Sync() : OpsTest(seed()) {}
  // Reduces a result to its identifiers, in the order of creation, which the tests below compare.
  static std::vector<std::string> created(const SyncResult& r) {
    std::vector<std::string> out;
    for (const auto& t : r.Created) out.push_back(t.TestIdentifier);
    return out;
  }
  // Reads what the server really holds, independent of what the result claims. The loop walks a
  // local snapshot that lives as long as the loop, and a test case without an identifier appears
  // as "".
  std::vector<std::string> storedIdentifiers() {
    std::vector<std::string> out;
    const nlohmann::json store = server.store();
    for (const auto& t : store["products"][0]["test_cases"]) out.push_back(t.value("test_identifier", ""));
    return out;
  }
};

TEST(SyncHelpers, SubtestsAreTestsUnderAnotherTestOfTheRun) {
  // The set holds whole identifiers, some of which contain "/" themselves. An entry counts as a
  // subtest when the text before one of its slashes is in the set: TestC/deep/er/est is cut to
  // TestC/deep/er, which is there, while TestC/deep is cut to TestC, which is not.
  const std::set<std::string, std::less<>> run = {"TestA", "TestA/sub", "pkg.TestB/x/y", "TestC/deep/er"};
  struct Case {
    std::string id;
    bool subtest;
  } cases[] = {
      {"TestA/sub", true},         {"TestA/sub/deeper", true},  // any depth below a test of the run
      {"pkg.TestB/x/y/z", true},   {"pkg.TestB/x", false},      // TestB itself is not in the run
      {"TestC/deep/er/est", true}, {"TestC/deep", false},      {"TestA", false},
      {"TestAB/sub", false},  // a prefix must end just before a "/"
      {"/TestA", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSubtest(c.id, run), c.subtest) << c.id;
}

TEST(SyncHelpers, TitlesNameTheTestAndItsPackage) {
  // The title splits at the last "." and shortens the package to what follows its last "/":
  // example.com/shop/app.TestAdd gives TestAdd and app. With no dot, nothing before the dot, or a
  // "/" after it, the identifier stays whole.
  struct Case {
    std::string id, title;
  } cases[] = {
      {"app.TestAdd", "TestAdd (app)"},
      {"example.com/shop/app.TestAdd", "TestAdd (app)"},
      {"TestAdd", "TestAdd"},
      {"FooTest.testBar", "testBar (FooTest)"},
      {"app.TestAdd/sub_case.v2/x", "app.TestAdd/sub_case.v2/x"},  // the last "/" follows the last "."
      {".hidden", ".hidden"},
      {"a/b.c/d.TestX", "TestX (d)"},
  };
  for (const auto& c : cases) EXPECT_EQ(testTitle(c.id), c.title) << c.id;
}

TEST_F(Sync, SubtestsRollUpIntoTheirParent) {
  SyncResult r = SyncTestCases(*s, ctx, {.Identifiers = {"TestA", "TestA/sub1", "TestA/sub2", "TestB/orphan"}});
  // TestB/orphan's parent is not in the run: it gets a test case of its own.
  EXPECT_THAT(created(r), ElementsAre("TestA", "TestB/orphan"));
  EXPECT_EQ(r.Existing, 0);

  // TestA was created by the call before, so this call must see it in the list of test cases. A
  // list remembered from before the creation would make it a second time.
  r = SyncTestCases(*s, ctx, {.Identifiers = {"TestA", "TestA/sub1", "TestA/sub2"}});
  EXPECT_THAT(created(r), IsEmpty());
  // The two subtests are not counted as existing either: the answer is 1, not 3.
  EXPECT_EQ(r.Existing, 1);
  EXPECT_EQ(Json(r).dump(), R"j({"dry_run":false,"created":[],"existing":1})j");
}

TEST_F(Sync, EachTestCountsOnceAndNewOnesAreCreatedInIdentifierOrder) {
  // Nine entries come down to five tests once blanks and repeats are gone and " app.TestAlpha " is
  // trimmed. Two of them exist, and three are created.
  SyncResult r = SyncTestCases(*s, ctx,
                               {.Identifiers = {"app.TestZeta", " app.TestAlpha ", "app.TestAlpha", "", "  ",
                                                "app.TestExisting", "app.TestByHand", "app.TestZeta", "app.TestMid"}});
  EXPECT_THAT(created(r), ElementsAre("app.TestAlpha", "app.TestMid", "app.TestZeta"));
  EXPECT_EQ(r.Existing, 2);  // the automatic and the manual test case's identifiers
  // No filing options were given, so each body has just the title, mode and identifier. The keys
  // for capability, component and level are left out, not sent empty.
  EXPECT_THAT(writes(), ElementsAre("POST " + PP +
                                        "/test-cases "
                                        R"j({"title":"TestAlpha (app)","execution_mode":"automatic",)j"
                                        R"j("test_identifier":"app.TestAlpha"})j",
                                    "POST " + PP +
                                        "/test-cases "
                                        R"j({"title":"TestMid (app)","execution_mode":"automatic",)j"
                                        R"j("test_identifier":"app.TestMid"})j",
                                    "POST " + PP +
                                        "/test-cases "
                                        R"j({"title":"TestZeta (app)","execution_mode":"automatic",)j"
                                        R"j("test_identifier":"app.TestZeta"})j"));
  EXPECT_EQ(r.Created[0].Mode, "automatic");
  // The server assigns the ID, so the short ID can only be checked against it: its first eight
  // characters.
  EXPECT_EQ(r.Created[0].ShortID, r.Created[0].ID.substr(0, 8));
}

TEST_F(Sync, NewTestCasesAreFiledAndLinked) {
  // The references differ from the stored names in letter case and blanks, and still resolve. The
  // constraints are given in reverse order on purpose, to show that the order of linking follows
  // the input.
  SyncResult r = SyncTestCases(*s, ctx,
                               {.Identifiers = {"app.TestNew"},
                                .Capability = "statement IMPORT",
                                .Component = "banking",
                                .PyramidLevel = "  UNIT ",
                                .Requirement = "fr-1",
                                .Constraints = {"AC-2", "AC-1"}});
  // ASSERT stops the test here if nothing was created, since Created[0] would then be out of
  // range.
  ASSERT_EQ(r.Created.size(), 1u);
  const TestCaseSummary& t = r.Created[0];
  // The summary shows the stored names, not the spelling that was typed in.
  EXPECT_EQ(t.Component, "Banking");
  EXPECT_EQ(t.Capability, "Statement import");
  EXPECT_EQ(t.PyramidLevel, "Unit");
  // Capability, component and level go into the creation itself. Requirement and constraints are
  // separate requests that need the new test case's ID, so they can follow only after it, the
  // requirement first.
  EXPECT_THAT(writes(),
              ElementsAre("POST " + PP +
                              "/test-cases "
                              R"j({"title":"TestNew (app)","execution_mode":"automatic",)j"
                              R"j("test_identifier":"app.TestNew","capability_id":"cap-import",)j"
                              R"j("component_id":"comp-bank","pyramid_level_id":"pl-unit"})j",
                          "POST " + PP + "/test-cases/" + t.ID + "/requirements {\"requirement_id\":\"" + FR1 + "\"}",
                          "POST " + PP + "/test-cases/" + t.ID + "/constraints {\"constraint_id\":\"ac2\"}",
                          "POST " + PP + "/test-cases/" + t.ID + "/constraints {\"constraint_id\":\"ac1\"}"));
}

TEST_F(Sync, ADryRunWritesNothingAndListsSummariesWithoutIDs) {
  // The level is still resolved in a dry run, so a wrong name would be refused here as well.
  SyncResult r = SyncTestCases(
      *s, ctx, {.Identifiers = {"app.TestB", "app.TestA", "app.TestExisting"}, .PyramidLevel = "unit", .DryRun = true});
  EXPECT_THAT(writes(), IsEmpty());
  // IDs are empty because the server gives them out on creation. The entries are already sorted as
  // a real run would create them, and the known test is counted in existing.
  EXPECT_EQ(Json(r).dump(),
            R"j({"dry_run":true,"created":[{"id":"","short_id":"","title":"TestA (app)","mode":"automatic",)j"
            R"j("test_identifier":"app.TestA"},{"id":"","short_id":"","title":"TestB (app)","mode":"automatic",)j"
            R"j("test_identifier":"app.TestB"}],"existing":1})j");
}

TEST_F(Sync, IdentifiersFromAReportInItsStyle) {
  // This format names the package only in the closing line, after the tests. The reader has to
  // reach that line before it can form example.com/app.TestOne. TestOne/sub rolls up into TestOne.
  const std::string report =
      "=== RUN   TestOne\n--- PASS: TestOne (0.00s)\n=== RUN   TestOne/sub\n    --- FAIL: TestOne/sub (0.00s)\n"
      "FAIL\nFAIL\texample.com/app\t0.01s\n";
  // Without a style the package is put in front of the name. Both calls are dry runs, so the first
  // leaves nothing behind for the second.
  SyncResult r = SyncTestCases(*s, ctx, {.Report = report, .DryRun = true});
  EXPECT_THAT(created(r), ElementsAre("example.com/app.TestOne"));
  r = SyncTestCases(*s, ctx, {.Report = report, .IdentifierStyle = "name", .DryRun = true});
  EXPECT_THAT(created(r), ElementsAre("TestOne"));
}

TEST_F(Sync, RefusalsWriteNothing) {
  // Text without any result is a parse error, while a readable JSON report with output lines but
  // no test is reported as containing no tests. A blank report and no input at all get that same
  // message. A reference that cannot be resolved refuses the run even if earlier ones in the same
  // input were found.
  struct Case {
    TestSync in;
    std::string error;
  } cases[] = {
      {{.Identifiers = {"TestA"}, .Report = "=== RUN TestA\n"}, "give test identifiers or a report, not both"},
      {{.Report = "--- PASS: TestA (0.00s)\n", .IdentifierStyle = "Name"},
       "identifier_style must be \"package\" or \"name\""},
      {{.Report = "no test here\n"},
       "read the report: parse go-text: no test results found (run `go test -v` or `go test -json`)"},
      {{.Report = "{\"Action\":\"output\",\"Package\":\"p\",\"Output\":\"ok\\n\"}\n"}, "the report contains no tests"},
      {{}, "the report contains no tests"},
      {{.Report = "  \n"}, "the report contains no tests"},
      {{.Identifiers = {"TestA"}, .Capability = "Nope"}, "no capability matches \"Nope\""},
      {{.Identifiers = {"TestA"}, .Component = "Web"}, "no component matches \"Web\""},
      {{.Identifiers = {"TestA"}, .PyramidLevel = "e2e"}, "no pyramid level matches \"e2e\""},
      {{.Identifiers = {"TestA"}, .Requirement = "DT-1"}, "no requirement matches \"DT-1\""},  // a task
      {{.Identifiers = {"TestA"}, .Constraints = {"AC-1", "AC-9"}}, "no constraint matches \"AC-9\""},
  };
  // The encoded input is printed when a row fails, because the rows have no names of their own.
  for (const auto& c : cases)
    EXPECT_EQ(failureText([&] { SyncTestCases(*s, ctx, c.in); }), c.error) << encodeInput(c.in).dump();
  // The style is checked only for a report.
  EXPECT_EQ(
      SyncTestCases(*s, ctx, {.Identifiers = {"TestA"}, .IdentifierStyle = "Name", .DryRun = true}).Created.size(), 1u);
  EXPECT_THAT(writes(), IsEmpty());
  // DT-1 exists, but as a task. The error carries the kind that was looked for, not the one that
  // was found.
  Error missing = failure([&] { SyncTestCases(*s, ctx, {.Identifiers = {"TestA"}, .Requirement = "DT-1"}); });
  ASSERT_NE(missing.find<NotFoundError>(), nullptr);
  EXPECT_EQ(missing.find<NotFoundError>()->Kind, "requirement");
}

TEST_F(Sync, AFailedFirstCreationIsAPlainError) {
  // All creations are scripted to fail, so the first one ends the run before anything exists.
  server.script("POST", "/products/p1/test-cases", {.status = 500, .body = R"j({"error":{"message":"disk full"}})j"});
  // The SyncError handler has to stand before the one for Error, which would otherwise take it as
  // well and hide the difference this test is about.
  try {
    SyncTestCases(*s, ctx, {.Identifiers = {"TestA", "TestB"}});
    FAIL() << "no error";
  } catch (const SyncError&) {
    FAIL() << "nothing was created, so there is no result to report";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "disk full (HTTP 500)");
  }
  EXPECT_EQ(writes().size(), 1u);  // the walk stopped at the first failure
}

// The second constraint link of the third new test case fails: two test cases are complete
// and come back with the error; the third exists with its requirement and first constraint.
TEST_F(Sync, AFailureAfterTheFirstCreationComesWithTheResultSoFar) {
  // Replies are used in the order they are scripted, and "*" stands for any test case ID. Three
  // test cases with two constraints each make six links: the first five succeed and the sixth,
  // ac-2 on the third test case, gets the conflict.
  server.script("POST", "/products/p1/test-cases/*/constraints", {.status = 204, .times = 5});
  server.script("POST", "/products/p1/test-cases/*/constraints",
                {.status = 409, .body = R"j({"error":{"code":"conflict","message":"already linked"}})j", .times = 1});
  try {
    SyncTestCases(*s, ctx,
                  {.Identifiers = {"app.TestC", "app.TestA", "app.TestB"},
                   .Requirement = "FR-1",
                   .Constraints = {"AC-1", "ac-2"}});
    FAIL() << "no error";
  } catch (const SyncError& e) {
    // The input order is C, A, B, but creation follows the sorted identifiers, so app.TestC is the
    // third. The message names the constraint as it was given, ac-2.
    EXPECT_EQ(e.text(),
              "test case app.TestC was created, but linking it to ac-2 failed: already linked (conflict, HTTP 409)");
    ASSERT_NE(findAPIError(e), nullptr);  // the server's error decides the exit code
    // app.TestC exists on the server but is not in the partial result, as its links are
    // incomplete. The error text is what tells the caller about it.
    EXPECT_THAT(created(e.Partial), ElementsAre("app.TestA", "app.TestB"));
    EXPECT_FALSE(e.Partial.DryRun);
  }
  EXPECT_THAT(storedIdentifiers(),
              ElementsAre("app.TestExisting", "app.TestByHand", "app.TestA", "app.TestB", "app.TestC"));
  // Index 4 is app.TestC, after the two seeded test cases and the new A and B.
  const nlohmann::json third = server.store()["products"][0]["test_cases"][4];
  EXPECT_EQ(third["requirement_links"][0]["requirement_id"], FR1);
  std::vector<std::string> paths;
  // "POST " takes five characters, so the search from position 5 finds the space after the path.
  // Cutting there drops the body and keeps method and path.
  for (const auto& w : writes()) paths.push_back(w.substr(0, w.find(' ', 5)));
  const std::string id = third["id"];
  // The refused link is in the log too, so all twelve requests are counted. Each test case takes
  // four, which puts the third one's creation at index 8 and its links at 9 to 11.
  EXPECT_EQ(paths.size(), 12u);  // 3 creations and 3 links each
  EXPECT_EQ(paths[9], "POST " + PP + "/test-cases/" + id + "/requirements");
  EXPECT_EQ(paths[10], "POST " + PP + "/test-cases/" + id + "/constraints");
  EXPECT_EQ(paths[11], "POST " + PP + "/test-cases/" + id + "/constraints");

  // Once the cause is gone, a second run creates only what is still missing.
  SyncResult again = SyncTestCases(*s, ctx, {.Identifiers = {"app.TestC", "app.TestA", "app.TestB", "app.TestD"}});
  EXPECT_THAT(created(again), ElementsAre("app.TestD"));
  EXPECT_EQ(again.Existing, 3);
}

TEST(SyncInput, EveryKeyIsOptional) {
  Json schema = inputSchema<TestSync>();
  // The key "required" is present as an empty list, not left out.
  EXPECT_EQ(schema["required"], Json::array());
  std::vector<std::string> keys;
  // The keys are compared in the order the schema lists them, so moving a field of the input also
  // fails this test.
  for (const auto& [k, v] : schema["properties"].items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("test_identifiers", "report", "identifier_style", "capability", "component",
                                "pyramid_level", "requirement", "constraints", "dry_run"));
  EXPECT_EQ(schema["properties"]["dry_run"]["type"], "boolean");
  EXPECT_EQ(schema["properties"]["report"]["description"],
            "a test report to read the identifiers from: go test -json or -v output, or JUnit XML");
  // Input with just two of the keys must decode without an error about the others.
  TestSync in = decodeInput<TestSync>(Json::parse(R"j({"test_identifiers":["a.TestX"],"dry_run":true})j"));
  EXPECT_THAT(in.Identifiers, ElementsAre("a.TestX"));
  EXPECT_TRUE(in.DryRun);
}

}  // namespace
}  // namespace trevok::ops
