// utest and test sync driven in-process against the fake server with real reports from
// tests/data/ingest: the copy of standard input, the body uploaded, the exact summaries for
// every kind of reply, revision and branch from flags, CI variables and git, and the exit
// codes 0 to 4.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_server/fake_server.h"
#include "harness.h"
#include "product_fixture.h"
#include "seed_builder.h"
#include "testpaths.h"

namespace trevok::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Result;

// Requests are compared with this full path in uploaded(), while the scripted replies below name
// the same endpoint from "/products/p1" on.
const std::string PP = "/api/v1/products/p1";
const std::string DATA = std::string(TREVOK_TEST_DATA) + "/ingest/";
// The first eight characters of each ID differ, and the tables the tests expect show just those:
// "tcadd001", "tcsub002", "tcskp003". An ID that shared its first eight characters with another
// would make those rows ambiguous.
const std::string TC_ADD = "tcadd001-0000-4000-8000-000000000001";
const std::string TC_SUB = "tcsub002-0000-4000-8000-000000000002";
const std::string TC_SKIP = "tcskp003-0000-4000-8000-000000000003";
const std::string TC_ENV = "tcenv004-0000-4000-8000-000000000004";
const std::string TC_OUT1 = "tcout005-0000-4000-8000-000000000005";
const std::string TC_OUT2 = "tcout006-0000-4000-8000-000000000006";
const std::string TC_OUT3 = "tcout007-0000-4000-8000-000000000007";

std::string fixture(const std::string& name) { return testutil::readFile(DATA + name); }

// A go test -json report of the package ex/calc: TestAdd passes, TestSub fails with one log
// line, TestSkip is skipped.
const std::string CALC =
    "{\"Action\":\"run\",\"Package\":\"ex/calc\",\"Test\":\"TestAdd\"}\n"
    "{\"Action\":\"output\",\"Package\":\"ex/calc\",\"Test\":\"TestAdd\",\"Output\":\"=== RUN   TestAdd\\n\"}\n"
    "{\"Action\":\"pass\",\"Package\":\"ex/calc\",\"Test\":\"TestAdd\",\"Elapsed\":0.012}\n"
    "{\"Action\":\"output\",\"Package\":\"ex/calc\",\"Test\":\"TestSub\",\"Output\":\"    calc_test.go:9: got 1\\n\"}\n"
    "{\"Action\":\"fail\",\"Package\":\"ex/calc\",\"Test\":\"TestSub\",\"Elapsed\":1.5}\n"
    "{\"Action\":\"skip\",\"Package\":\"ex/calc\",\"Test\":\"TestSkip\",\"Elapsed\":0}\n";

// A build failure and nothing else: an error line of three lines, no result.
const std::string BROKEN =
    "{\"ImportPath\":\"ex/broken\",\"Action\":\"build-output\",\"Output\":\"# ex/broken\\n\"}\n"
    "{\"ImportPath\":\"ex/broken\",\"Action\":\"build-output\",\"Output\":\"broken.go:3:2: undefined: y\\n\"}\n"
    "{\"Action\":\"fail\",\"Package\":\"ex/broken\",\"FailedBuild\":\"ex/broken\"}\n";

// The order of the entries is part of the contract, because tests reach into the store by index:
// test_cases[0], [1] and [2] are TC_ADD, TC_SUB and TC_SKIP, and campaigns[1] is the active
// "Beta". Add new entries at the end of their list. TestAdd, TestSub and TestSkip match the
// identifiers that CALC yields under the package style.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .status("st-fixed", "defect", "Fixed", 2, testing::Seed::Closed)
      .pyramidLevel("pl-unit", "Unit")
      .environment("env-linux", "linux")
      .testCase(TC_ADD, "Adds", "automatic", {{"test_identifier", "ex/calc.TestAdd"}})
      .testCase(TC_SUB, "Subtracts", "automatic", {{"test_identifier", "ex/calc.TestSub"}})
      .testCase(TC_SKIP, "Skipped", "automatic", {{"test_identifier", "ex/calc.TestSkip"}})
      .testCase("tcman008-0000-4000-8000-000000000008", "By hand", "manual", {{"test_identifier", "ex/calc.TestHand"}})
      .campaign("camp-old", "Sprint 1", "closed")
      .campaign("camp-beta", "Beta", "active");
}

class Utest : public testing::ProductCommands {
 protected:
  Utest() : ProductCommands(seed()) {}
  void SetUp() override {
    // The base class goes first, so that the environment set here is added to what it has
    // prepared. PATH has to name the system directories for the git lookups of the revision test.
    ProductCommands::SetUp();
    // A working directory that is no repository, and no CI variables: nothing is guessed.
    box.inv.env["PATH"] = "/usr/bin:/bin";
  }
  // The arguments are taken by value because the command name is inserted in front of them. The
  // input stays in box.inv after the call, so a later plain run() still sees it until it is
  // replaced.
  Result utest(const std::string& input, std::vector<std::string> args) {
    box.inv.stdinData = input;
    args.insert(args.begin(), "utest");
    return run(args);
  }
  // The body of the one test run sent, or "" when none was.
  std::string uploaded() {
    // The request log is scanned from its start, so a test that uploads twice and looks at both
    // bodies has to call server.clearLog() in between. Other requests, such as lookups, do not
    // count because both method and path must match.
    std::string body;
    int n = 0;
    for (const auto& r : server.requests()) {
      if (r.method == "POST" && r.path == PP + "/test-runs") {
        body = r.body;
        ++n;
      }
    }
    // More than one upload since the log was last cleared fails the test here, instead of silently
    // comparing the last body.
    EXPECT_LE(n, 1);
    return body;
  }
  // The whole list is replaced, not extended, so the seeded campaigns are gone afterwards unless
  // they are passed again.
  void withCampaigns(const nlohmann::json& campaigns) {
    server.withStore([&](nlohmann::json& st) { st["products"][0]["campaigns"] = campaigns; });
  }
};

TEST_F(Utest, StandardInputIsCopiedUnchangedThenTheSummaryFollows) {
  const std::string report = fixture("go119-json.out");
  // The recorded report uses another package path than the seed, so the first two test cases are
  // renamed to match it. The remaining tests of the report stay without a test case.
  server.withStore([](nlohmann::json& st) {
    st["products"][0]["test_cases"][0]["test_identifier"] = "example.com/demo/calc.TestAdd";
    st["products"][0]["test_cases"][1]["test_identifier"] = "example.com/demo/calc.TestSub";
  });
  // No campaign is named, and the one active campaign, "Beta", is picked.
  Result r = utest(report, {"--env", "linux"});
  EXPECT_EQ(r.code, 0) << r.err;  // tests failed, but --exit-code was not given
  EXPECT_EQ(r.err, "");
  // This has to be an ASSERT: with output shorter than the report, the substr below would throw
  // instead of failing the comparison.
  ASSERT_EQ(r.out.substr(0, report.size()), report);
  // The 16 tests add up as follows: 2 have a test case and are recorded, 6 failures without one
  // get a line each, and the other 8 (7 passed, 1 skipped) are just counted. Failures are named
  // even when nothing is recorded for them, so they cannot vanish in a count.
  EXPECT_EQ(r.out.substr(report.size()),
            "\ntrevok: 16 tests parsed (8 passed, 7 failed, 1 skipped)\n"
            "  error: example.com/demo/broken: build failed\n"
            "  error: example.com/demo/mainfail: failed outside any test\n"
            "  error: example.com/demo/slow: failed outside any test\n"
            "trevok: recorded in campaign \"Beta\" [linux]: 2 updated, 0 unchanged, defects: 1 created, 0 reused\n"
            "  PASSED  example.com/demo/calc.TestAdd (pending \u2192 passed)\n"
            "  FAILED  example.com/demo/calc.TestSub (pending \u2192 failed), defect DF-1 created\n"
            "  FAILED  example.com/demo/calc.TestNested/level1/bad_case (not recorded: no automatic test case)\n"
            "  FAILED  example.com/demo/calc.TestNested/level1 (not recorded: no automatic test case)\n"
            "  FAILED  example.com/demo/calc.TestNested (not recorded: no automatic test case)\n"
            "  FAILED  example.com/demo/calc.TestParallel/b (not recorded: no automatic test case)\n"
            "  FAILED  example.com/demo/calc.TestParallel (not recorded: no automatic test case)\n"
            "  FAILED  example.com/demo/panics.TestPanic (not recorded: no automatic test case)\n"
            "trevok: 8 other tests not recorded: no automatic test case\n"
            "trevok: `trevok utest --dry-run` lists them; `trevok test sync` creates missing test cases\n");

  // --quiet copies nothing; the same run again changes nothing.
  r = utest(report, {"--env", "linux", "--quiet"});
  // The FAILED line comes directly after the counts: TestAdd, unchanged and passing, gets no line
  // of its own, and with no defect touched the defects part is left out.
  EXPECT_THAT(r.out, HasSubstr("\ntrevok: recorded in campaign \"Beta\" [linux]: 0 updated, 2 unchanged\n  FAILED  "));
  // rfind with position 0 is a test for a prefix. The output begins with the summary, which proves
  // that no input was copied before it.
  EXPECT_EQ(r.out.rfind("\ntrevok: 16 tests parsed", 0), 0u);
}

TEST_F(Utest, TheBodyCarriesTheRunAsRead) {
  // The campaign is given as "beta" and goes out as the ID camp-beta, so the name is matched
  // without regard to case and resolved before the upload.
  Result r = utest(CALC, {"--env", "linux", "--campaign", "beta", "--revision", "r1", "--branch", "main", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The body is compared as text, so the order of the keys is fixed too. Seconds become
  // milliseconds (0.012 gives 12, 1.5 gives 1500), and the skipped test with Elapsed 0 has no
  // duration at all. The "=== RUN" line of TestAdd is not sent as output.
  EXPECT_EQ(uploaded(),
            R"j({"source":"go-test","campaign_id":"camp-beta","environment":"linux","revision":"r1",)j"
            R"j("branch":"main","dry_run":true,"results":[{"test_identifier":"ex/calc.TestAdd",)j"
            R"j("status":"passed","duration_ms":12},{"test_identifier":"ex/calc.TestSub","status":"failed",)j"
            R"j("output":"    calc_test.go:9: got 1\n","duration_ms":1500},)j"
            R"j({"test_identifier":"ex/calc.TestSkip","status":"skipped"}]})j");
  // Name style, --env exactly as given, and nothing left to guess: the keys are left out.
  server.clearLog();
  // Without --dry-run the dry_run key is absent rather than false, and the campaign is left for
  // the server to choose.
  r = utest(CALC, {"--identifier-style", "name", "--env", " Linux ", "--format", "go-json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(uploaded(), R"j({"source":"go-test","environment":" Linux ","results":[{"test_identifier":"TestAdd",)j"
                        R"j("status":"passed","duration_ms":12},{"test_identifier":"TestSub","status":"failed",)j"
                        R"j("output":"    calc_test.go:9: got 1\n","duration_ms":1500},)j"
                        R"j({"test_identifier":"TestSkip","status":"skipped"}]})j");
}

TEST_F(Utest, RecordedRunsShowUpdatesWithTheirDefects) {
  // A defect left open from an earlier failure of TestSub is reused.
  server.withStore([](nlohmann::json& st) {
    // The defect has the status st-new, which is not a closed one, and is linked to TC_SUB. Both
    // are what let the failure below attach to DF-7 instead of creating DF-1.
    st["products"][0]["defects"] = {{{"id", "dfopen01-0000-4000-8000-000000000001"},
                                     {"identifier", "DF-7"},
                                     {"title", "Sub is off"},
                                     {"status_id", "st-new"},
                                     {"links", {{{"target_type", "test_case"}, {"target_id", TC_SUB}}}}}};
  });
  Result r = utest(CALC, {"--env", "linux", "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\ntrevok: 3 tests parsed (1 passed, 1 failed, 1 skipped)\n"
            "trevok: recorded in campaign \"Beta\" [linux]: 3 updated, 0 unchanged, defects: 0 created, 1 reused\n"
            "  PASSED  ex/calc.TestAdd (pending \u2192 passed)\n"
            "  FAILED  ex/calc.TestSub (pending \u2192 failed), defect DF-7 reused\n"
            "  SKIPPED ex/calc.TestSkip (pending \u2192 skipped)\n");
  // An answer the fast reader gives up on after handing on outcomes (two lists of results:
  // the last one counts) is read again from its start, and only that reading is shown.
  server.script("POST", "/products/p1/test-runs",
                {.body = R"j({"data":{"recorded":true,"campaign":null,"summary":{"updated":1},"results":[)j"
                         R"j({"test_identifier":"ex/calc.TestAdd","status":"passed","outcome":"updated",)j"
                         R"j("previous_status":"failed"}],"results":[{"test_identifier":"ex/calc.TestSub",)j"
                         R"j("status":"failed","outcome":"updated","previous_status":"passed"}]}})j",
                 .times = 1});
  // The campaign is null and the summary holds nothing but "updated", so the name is left out,
  // "unchanged" shows as 0 and there is no defects part. A line for TestAdd here would mean that
  // outcomes of the abandoned reading had leaked into the output.
  r = utest(CALC, {"--quiet"});
  EXPECT_EQ(r.out,
            "\ntrevok: 3 tests parsed (1 passed, 1 failed, 1 skipped)\n"
            "trevok: recorded in campaign: 1 updated, 0 unchanged\n"
            "  FAILED  ex/calc.TestSub (passed \u2192 failed)\n");
  // The defect is named by its identifier, or by its short ID when the reply has none.
  server.script("POST", "/products/p1/test-runs",
                {.body = R"j({"data":{"recorded":true,"campaign":null,"summary":{"updated":1,"defects_created":1},)j"
                         R"j("results":[{"test_identifier":"ex/calc.TestSub","status":"failed","outcome":"updated",)j"
                         R"j("previous_status":"passed","defect_id":"d0123456789","defect":"created"}]}})j"});
  // The reply has a defect_id of eleven characters and no identifier, so the first eight,
  // "d0123456", stand for the defect. One defect count is enough to bring in the defects part,
  // with the missing one shown as 0.
  r = utest(CALC, {"--quiet"});
  EXPECT_EQ(r.out,
            "\ntrevok: 3 tests parsed (1 passed, 1 failed, 1 skipped)\n"
            "trevok: recorded in campaign: 1 updated, 0 unchanged, defects: 1 created, 0 reused\n"
            "  FAILED  ex/calc.TestSub (passed \u2192 failed), defect d0123456 created\n");
}

TEST_F(Utest, TestsNotRecordedAreCountedByReason) {
  // Three test cases outside the campaign's scope, one that needs an environment, and
  // tests without a test case.
  server.withStore([](nlohmann::json& st) {
    // The seed's entries keep their places because the new test cases are appended.
    auto& p = st["products"][0];
    for (const auto& [id, name] : {std::pair{TC_OUT1, "ex/calc.TestOut1"}, std::pair{TC_OUT2, "ex/calc.TestOut2"},
                                   std::pair{TC_OUT3, "ex/calc.TestOut3"}}) {
      p["test_cases"].push_back(
          {{"id", id}, {"title", name}, {"execution_mode", "automatic"}, {"test_identifier", name}});
    }
    // TestEnv is tied to the environment linux and is put in the campaign's scope below, so the
    // missing --env is the one reason left for not recording it.
    p["test_cases"].push_back({{"id", TC_ENV},
                               {"title", "Env"},
                               {"execution_mode", "automatic"},
                               {"test_identifier", "ex/calc.TestEnv"},
                               {"environments", {"linux"}}});
    // The campaign gets an explicit scope of two test cases. TestOut1 to TestOut3 have automatic
    // test cases but are outside it, which separates "not in the campaign" from "no automatic test
    // case".
    p["campaigns"][1]["test_case_ids"] = {TC_ADD, TC_ENV};
  });
  // In this plain text form the package is named just in the last line, after the results. The
  // identifiers must still come out as ex/calc.TestOut1 and so on.
  const std::string text =
      "=== RUN   TestOut1\n--- PASS: TestOut1 (0.00s)\n=== RUN   TestOut2\n--- FAIL: TestOut2 (0.01s)\n"
      "=== RUN   TestOut3\n--- SKIP: TestOut3 (0.00s)\n=== RUN   TestEnv\n--- PASS: TestEnv (0.00s)\n"
      "=== RUN   TestNew\n--- PASS: TestNew (0.00s)\n=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\nFAIL\n"
      "FAIL\tex/calc\t0.02s\n";
  // The six tests split into TestAdd recorded, TestOut2 named because it failed, TestEnv lacking
  // an environment, TestNew without a test case, and TestOut1 and TestOut3 out of scope. TestOut2
  // already has its own line, so the last count is 2 and not 3.
  Result r = utest(text, {"--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\ntrevok: 6 tests parsed (4 passed, 1 failed, 1 skipped)\n"
            "trevok: recorded in campaign \"Beta\": 1 updated, 0 unchanged\n"
            "  PASSED  ex/calc.TestAdd (pending \u2192 passed)\n"
            "  FAILED  ex/calc.TestOut2 (not recorded: not in the campaign)\n"
            "trevok: 1 other tests not recorded: needs --env\n"
            "trevok: 1 other tests not recorded: no automatic test case\n"
            "trevok: 2 other tests not recorded: not in the campaign\n"
            "trevok: `trevok utest --dry-run` lists them; `trevok test sync` creates missing test cases\n");
}

TEST_F(Utest, WithoutACampaignNothingIsRecorded) {
  // The closed campaign stays in the store to show that it is not picked in place of an active
  // one.
  withCampaigns({{{"id", "camp-old"}, {"name", "Sprint 1"}, {"status", "closed"}}});
  // Having no campaign is not an error: the exit code is 0, and a dry run still shows which test
  // case each test was matched to.
  Result r = utest(CALC, {"--quiet", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "\ntrevok: 3 tests parsed (1 passed, 1 failed, 1 skipped)\n"
            "trevok: dry run \u2014 no active campaign, nothing would be recorded\n"
            "TEST              STATUS   TEST CASE  EFFECT\n"
            "ex/calc.TestAdd   passed   tcadd001   no_campaign\n"
            "ex/calc.TestSub   failed   tcsub002   no_campaign\n"
            "ex/calc.TestSkip  skipped  tcskp003   no_campaign\n");
  // Index 2 is the test case of TestSkip. Once it is manual it no longer matches, so one test is
  // reported for that reason while the other two are covered by the single line about the
  // campaign.
  server.withStore([](nlohmann::json& st) { st["products"][0]["test_cases"][2]["execution_mode"] = "manual"; });
  r = utest(CALC, {"--quiet"});
  EXPECT_EQ(r.out,
            "\ntrevok: 3 tests parsed (1 passed, 1 failed, 1 skipped)\n"
            "trevok: no active campaign \u2014 results not recorded\n"
            "trevok: 1 other tests not recorded: no automatic test case\n"
            "trevok: `trevok utest --dry-run` lists them; `trevok test sync` creates missing test cases\n");
}

TEST_F(Utest, ADryRunAgainstTheCampaignShowsEachEffect) {
  // This run leaves TestAdd passed and TestSub failed in the store, the starting point for the
  // effects below.
  ASSERT_EQ(utest(CALC, {"--quiet", "--env", "linux"}).code, 0);  // recorded once
  // One test for each kind of effect: TestAdd keeps its status, TestSub goes from failed to
  // passed, and TestNew has no test case.
  const std::string again =
      "{\"Action\":\"pass\",\"Package\":\"ex/calc\",\"Test\":\"TestAdd\"}\n"
      "{\"Action\":\"pass\",\"Package\":\"ex/calc\",\"Test\":\"TestSub\"}\n"
      "{\"Action\":\"fail\",\"Package\":\"ex/calc\",\"Test\":\"TestNew\"}\n";
  server.clearLog();
  Result r = utest(again, {"--quiet", "--env", "linux", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A change shows as "old → new", while other outcomes appear under the server's own word. A dash
  // stands for the missing test case.
  EXPECT_EQ(r.out,
            "\ntrevok: 3 tests parsed (2 passed, 1 failed, 0 skipped)\n"
            "trevok: dry run against campaign \"Beta\" [linux] \u2014 nothing recorded\n"
            "TEST             STATUS  TEST CASE  EFFECT\n"
            "ex/calc.TestAdd  passed  tcadd001   unchanged\n"
            "ex/calc.TestSub  passed  tcsub002   failed \u2192 passed\n"
            "ex/calc.TestNew  failed  -          unknown_test_case\n");
  // Nothing changed: the same run for real still finds TestSub failed.
  EXPECT_THAT(utest(again, {"--quiet", "--env", "linux"}).out,
              HasSubstr("  PASSED  ex/calc.TestSub (failed \u2192 passed)\n"));
}

TEST_F(Utest, NothingToUploadAndErrorLines) {
  // A build failure yields an error line but no result, and with no results no request is made.
  // Without --exit-code the command still succeeds.
  Result r = utest(BROKEN, {"--revision", "r1"});
  EXPECT_EQ(r.code, 0);
  // The text summary keeps just the first line of the error. The compiler's message is already in
  // the copied input, and the JSON form below gives it in full.
  EXPECT_EQ(r.out, BROKEN +
                       "\ntrevok: 0 tests parsed (0 passed, 0 failed, 0 skipped)\n"
                       "  error: ex/broken: build failed\n"
                       "trevok: nothing to upload\n");
  EXPECT_EQ(uploaded(), "");
  // The counts show 0 failed, yet the exit code is 4: an error outside any test counts as a
  // failure. Nothing is written to standard error, so the code is the sole sign of it there.
  r = utest(BROKEN, {"--quiet", "--exit-code"});
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.err, "");
  // JSON: no copy, the error lines in full, no report.
  r = utest(BROKEN, {"-o", "json", "--revision", "r1"});
  EXPECT_EQ(r.code, 0);
  // The report key is present with null when nothing was uploaded, and tests_failed is true
  // because of the build error, even though --exit-code was not given.
  EXPECT_EQ(r.out, R"j({
  "format": "go-json",
  "revision": "r1",
  "parsed": {
    "failed": 0,
    "passed": 0,
    "skipped": 0
  },
  "errors": [
    "ex/broken: build failed\n# ex/broken\nbroken.go:3:2: undefined: y"
  ],
  "report": null,
  "tests_failed": true
}
)j");
  // The log was never cleared in this test, so this covers the three runs together.
  EXPECT_EQ(uploaded(), "");
}

TEST_F(Utest, JSONOutputHoldsTheReplyAndNoCopy) {
  // The failed TestSub gives exit code 4 in JSON mode as well, after the reply has been printed in
  // full.
  Result r = utest(CALC, {"-o", "json", "--env", "linux", "--branch", "main", "--exit-code"});
  EXPECT_EQ(r.code, 4);
  // ordered_json keeps the keys as they were printed. The plain json type sorts them, and the
  // order checked below would then be lost.
  auto v = nlohmann::ordered_json::parse(r.out);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  // There is no "revision" key because no flag, variable or repository supplies one. An unknown
  // value is left out, not sent as null.
  EXPECT_THAT(keys, ElementsAre("format", "branch", "parsed", "errors", "report", "tests_failed"));
  EXPECT_EQ(v["parsed"].dump(), R"({"failed":1,"passed":1,"skipped":1})");
  EXPECT_EQ(v["report"]["summary"].dump(), R"({"defects_created":1,"defects_reused":0,"unchanged":0,"updated":3})");
  // The server makes up result_id and defect_id, so both are taken from the reply itself.
  // Everything else in the entry, including the order of its keys, is fixed by the comparison.
  EXPECT_EQ(v["report"]["results"][1].dump(),
            R"j({"test_identifier":"ex/calc.TestSub","reported":1,"status":"failed","outcome":"updated",)j"
            R"j("test_case_id":")j" +
                TC_SUB + R"j(","result_id":")j" + v["report"]["results"][1]["result_id"].get<std::string>() +
                R"j(","previous_status":"pending","defect_id":")j" +
                v["report"]["results"][1]["defect_id"].get<std::string>() +
                R"j(","defect_identifier":"DF-1","defect":"created"})j");
  EXPECT_TRUE(v["tests_failed"].get<bool>());
}

TEST_F(Utest, ReportsOfSeveralFilesAndFormats) {
  // The files go into a subdirectory of the sandbox and are named by relative paths below, so
  // those paths have to resolve against the command's working directory.
  for (const char* name : {"go119-json.out", "gtest.xml", "pytest.xml", "ctest.xml", "go119-v.out"}) {
    testutil::writeFile(box.dir / ("reports/" + std::string(name)), fixture(name));
  }
  Result r = run({"utest", "-o", "json", "reports/go119-json.out", "reports/gtest.xml"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto v = nlohmann::json::parse(r.out);
  // Formats are joined by a comma in the printed JSON, while the body names the sources joined by
  // a plus sign and calls go-json "go-test".
  EXPECT_EQ(v["format"], "go-json,junit");
  EXPECT_EQ(nlohmann::json::parse(uploaded())["source"], "go-test+junit");
  // The counts are sums over the files: go119-json.out has 8 passed, 7 failed and 1 skipped, as in
  // the first test, and gtest.xml adds 2, 3 and 2.
  EXPECT_EQ(v["parsed"].dump(), R"({"failed":10,"passed":10,"skipped":3})");

  server.clearLog();
  // Two of the three files are JUnit, yet "junit" appears once in the source.
  r = run({"utest", "--dry-run", "reports/go119-v.out", "reports/pytest.xml", "reports/ctest.xml"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("\ntrevok: 30 tests parsed (12 passed, 12 failed, 6 skipped)\n", 0), 0u) << r.out;
  auto body = nlohmann::json::parse(uploaded());
  EXPECT_EQ(body["source"], "go-test+junit");
  EXPECT_EQ(body["results"].size(), 30u);
  // Results keep the order of the files on the command line, so the first one comes from
  // go119-v.out.
  EXPECT_EQ(body["results"][0]["test_identifier"], "example.com/demo/calc.TestAdd");
}

TEST_F(Utest, ReportsThatCannotBeReadOrParsedAreNeverUploaded) {
  // This file is valid and comes first in the cases below, so they show that results already read
  // are held back when a later file fails.
  testutil::writeFile(box.dir / "good.json", CALC);
  testutil::writeFile(box.dir / "bad.xml", "<testsuites><testcase name=\"x\"></testsuites>");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      {{}, "", "trevok: stdin: parse go-text: no test results found (run `go test -v` or `go test -json`)\n"},
      {{"--format", "go-json"},
       "not json\n",
       "trevok: stdin: parse go-json: no test2json events found (was the input produced by `go test -json`?)\n"},
      {{"good.json", "bad.xml"}, "", "trevok: bad.xml: parse junit: "},
      {{"good.json", "missing.json"}, "", "trevok: open " + box.dir / "missing.json" + ": No such file or directory\n"},
      {{"good.json", "."}, "", "trevok: read " + box.dir.path() + "/.: Is a directory\n"},
      {{"--format", "xml"}, CALC, "trevok: unknown --format \"xml\" (use auto, go-json, go-text, junit)\n"},
      {{"--identifier-style", "Name"}, CALC, "trevok: --identifier-style must be \"package\" or \"name\"\n"},
      // A line longer than any line may be, after good results.
      {{},
       CALC + std::string(size_t{16} << 20, 'x') + "\n",
       "trevok: stdin: parse go-json: line 7 is longer than 16 MiB\n"},
  };
  // The log is not cleared between cases: no case may upload, so each check also covers the ones
  // before it.
  for (const auto& c : cases) {
    Result r = utest(c.input, c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(uploaded(), "") << c.err;
  }
}

// A go test -json report of n passing tests of the package ex/big, with a failing one
// every 1000 (their output escaped in the body).
std::string bigReport(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string test = "\"Package\":\"ex/big\",\"Test\":\"TestItem" + std::to_string(i) + "\"";
    // The failing items are 7, 1007, 2007 and so on, and each takes two lines instead of one. For
    // n = 20000 that is 20 failures and 20020 lines, a number the overlong-line check below
    // depends on. The quotes in the output have to be decoded from the report and escaped again in
    // the body.
    if (i % 1000 == 7) {
      out += "{\"Action\":\"output\"," + test + ",\"Output\":\"    big_test.go:1: \\\"off\\\" by " + std::to_string(i) +
             "\\n\"}\n";
      out += "{\"Action\":\"fail\"," + test + ",\"Elapsed\":0.25}\n";
    } else {
      out += "{\"Action\":\"pass\"," + test + ",\"Elapsed\":0.001}\n";
    }
  }
  return out;
}

// A run of more than a megabyte read from standard input goes to the server while it is
// read (chunked): the body is the one the same report sent whole gives, and so is the
// summary. A report that fails after its upload has begun is never recorded.
TEST_F(Utest, ALargeRunGoesOutWhileItIsReadAndAFailedOneNever) {
  const std::string report = bigReport(20000);
  testutil::writeFile(box.dir / "big.json", report);
  // A report named as a file is sent in one piece, without a transfer-encoding header, and serves
  // as the reference for the streamed run. The dry run leaves the store as it was, so the second
  // run gets the same answer.
  Result whole = run({"utest", "--env", "linux", "--dry-run", "--revision", "r1", "big.json"});
  ASSERT_EQ(whole.code, 0) << whole.err;
  const std::string wholeBody = uploaded();
  // If the body were smaller than this, standard input would not have to be streamed and the
  // comparison below would prove nothing.
  ASSERT_GT(wholeBody.size(), size_t{1} << 20);
  EXPECT_EQ(server.requests().back().headers.count("transfer-encoding"), 0u);

  server.clearLog();
  // With --quiet the input is not copied, which makes the output comparable with that of the run
  // that read a file.
  Result streamed = utest(report, {"--env", "linux", "--dry-run", "--revision", "r1", "--quiet"});
  ASSERT_EQ(streamed.code, 0) << streamed.err;
  EXPECT_EQ(streamed.out, whole.out);
  EXPECT_EQ(server.requests().back().headers["transfer-encoding"], "chunked");
  // The bodies are compared inside EXPECT_TRUE so that a mismatch prints one short message rather
  // than two texts of over a megabyte each.
  EXPECT_TRUE(uploaded() == wholeBody) << "the streamed body differs from the whole one";

  // A connection lost once the whole body went out is an error, and the run is not sent a
  // second time: the server may have recorded it.
  server.clearLog();
  // The reply is dropped once. A second attempt would therefore be answered normally and the
  // command would succeed, which the exit code 2 and the single logged request rule out.
  server.script("POST", "/products/p1/test-runs", {.drop = true, .times = 1});
  Result lost = utest(report, {"--env", "linux", "--dry-run", "--quiet"});
  EXPECT_EQ(lost.code, 2);
  EXPECT_THAT(lost.err, HasSubstr("POST " + server.url() + PP + "/test-runs: "));
  EXPECT_EQ(server.requests().size(), 1u);

  // Read and recorded: the same run without --dry-run, after which the report is cut by a
  // line too long to read. The upload had begun; the server never has a complete request.
  server.clearLog();
  Result failed = utest(report + std::string(size_t{16} << 20, 'x') + "\n", {"--env", "linux", "--quiet"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.err, "trevok: stdin: parse go-json: line 20021 is longer than 16 MiB\n");
  EXPECT_TRUE(uploaded().empty());
  // The store is checked directly as well as the log. A product without a "results" key counts as
  // having none.
  server.withStore(
      [](nlohmann::json& st) { EXPECT_EQ(st["products"][0].value("results", nlohmann::json::array()).size(), 0u); });
}

TEST_F(Utest, ExitCodesOfTheServersAnswers) {
  // An unknown campaign is found out before the upload: exit code 3, and no test run is sent.
  Result r = utest(CALC, {"--campaign", "Gamma", "--quiet"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no campaign matches \"Gamma\"\n");
  EXPECT_EQ(uploaded(), "");
  // A closed campaign can still be found by name, so this run does reach the server, and the
  // refusal comes from there as HTTP 409 with exit code 2.
  r = utest(CALC, {"--campaign", "Sprint 1", "--quiet"});  // closed
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "trevok: campaign Sprint 1 is closed (conflict, HTTP 409)\n");
  EXPECT_EQ(r.out, "");  // nothing of the summary without the reply
}

// Revision and branch: the flags, else the CI variables in their order, else git in the
// working directory; a detached checkout sends no branch.
TEST_F(Utest, RevisionAndBranchFromFlagsCIVariablesOrGit) {
  if (std::system("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  const std::string repo = box.dir / "repo";
  // The identity is passed with -c because git refuses to commit without one, and the machine
  // running the tests may have none configured.
  const std::string git = "git -C " + repo + " -c user.name=t -c user.email=t@example.com ";
  // The branch name is set explicitly, since the default name depends on git's configuration. The
  // empty commit gives HEAD something to point to.
  ASSERT_EQ(std::system(("git init -q -b topic " + repo + " && " + git + "commit -q --allow-empty -m one").c_str()), 0);
  // The hash is asked from git at each call, so the commit above must exist before the table below
  // is built. If git cannot be started the result is an empty string.
  auto head = [&] {
    std::string out;
    FILE* p = ::popen(("git -C " + repo + " rev-parse HEAD").c_str(), "r");
    char buf[64];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    // rev-parse ends its output with a newline. Keeping the first 40 characters leaves just the
    // hash.
    return out.substr(0, 40);
  };
  // In the first two cases the command runs inside the repository, so git would give an answer
  // too, and its absence from the result shows that flags and variables come first. In the second
  // case GITHUB_SHA is blank, so CI_COMMIT_SHA supplies "abc" and GIT_COMMIT is never reached.
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    bool inRepo;
    std::string revision, branch;  // "" = not sent
  } cases[] = {
      {"flags win",
       {{"GITHUB_SHA", "envsha"}, {"GITHUB_REF_NAME", "envbranch"}},
       {"--revision", "r", "--branch", "b"},
       true,
       "r",
       "b"},
      {"a blank variable is passed over, values are trimmed",
       {{"GITHUB_SHA", "  "},
        {"CI_COMMIT_SHA", " abc \n"},
        {"GIT_COMMIT", "last"},
        {"GITHUB_HEAD_REF", ""},
        {"GITHUB_REF_NAME", "\tmain "},
        {"GIT_BRANCH", "last"}},
       {},
       true,
       "abc",
       "main"},
      {"the last of each list", {{"GIT_COMMIT", "g"}, {"GIT_BRANCH", "gb"}}, {}, false, "g", "gb"},
      {"git in the working directory", {}, {}, true, head(), "topic"},
      {"no repository, no variables", {}, {}, false, "", ""},
  };
  for (const auto& c : cases) {
    for (const auto& [k, v] : c.env) box.inv.env[k] = v;
    // The directory is set in both directions for each case, since otherwise a case after one in
    // the repository would still find it.
    box.inv.cwd = c.inRepo ? repo : box.dir.path();
    server.clearLog();
    std::vector<std::string> args = c.args;
    args.push_back("--quiet");
    ASSERT_EQ(utest(CALC, args).code, 0) << c.name;
    auto body = nlohmann::json::parse(uploaded());
    EXPECT_EQ(body.value("revision", ""), c.revision) << c.name;
    EXPECT_EQ(body.value("branch", ""), c.branch) << c.name;
    // value() gives "" for a missing key and for an empty string alike, so this check is what
    // proves that an unknown revision is left out.
    EXPECT_EQ(body.contains("revision"), !c.revision.empty()) << c.name;
    // Variables left in place would take precedence over git in the cases that follow.
    for (const auto& [k, v] : c.env) box.inv.env.erase(k);
  }
  // A detached checkout: the revision from git, no branch.
  ASSERT_EQ(std::system((git + "checkout -q --detach").c_str()), 0);
  // The last case of the loop ran outside the repository, so the working directory has to be set
  // again.
  box.inv.cwd = repo;
  server.clearLog();
  Result r = utest(CALC, {"-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto body = nlohmann::json::parse(uploaded());
  EXPECT_EQ(body["revision"], head());
  EXPECT_FALSE(body.contains("branch"));
  auto v = nlohmann::json::parse(r.out);
  EXPECT_EQ(v["revision"], head());
  EXPECT_FALSE(v.contains("branch"));
}

// Deriving from Utest reuses the seed, the environment without CI variables and the empty working
// directory, under a suite name of its own.
class TestSyncCommand : public Utest {};

TEST_F(TestSyncCommand, ADryRunListsWhatWouldBeCreated) {
  // The tests are out of alphabetical order on purpose of the check below: the list comes out
  // sorted by identifier. TestA/sub appears in no count, so subtests get no test case of their
  // own, and TestAdd already has one.
  const std::string report =
      "=== RUN   TestZ\n--- PASS: TestZ (0.00s)\n=== RUN   TestA\n--- FAIL: TestA (0.00s)\n"
      "=== RUN   TestA/sub\n--- PASS: TestA/sub (0.00s)\n=== RUN   TestM\n--- SKIP: TestM (0.00s)\n"
      "=== RUN   TestAdd\n--- PASS: TestAdd (0.00s)\nok  \tex/calc\t0.01s\n";
  box.inv.stdinData = report;
  // Each title joins the test's name and the last part of its package: TestA of ex/calc becomes
  // "TestA (calc)". Whether a test passed, failed or was skipped makes no difference here.
  Result r = run({"test", "sync", "--dry-run", "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "3 test cases would create, 1 already existed\n"
            "  ex/calc.TestA  TestA (calc)\n"
            "  ex/calc.TestM  TestM (calc)\n"
            "  ex/calc.TestZ  TestZ (calc)\n");
  EXPECT_THAT(writes(), IsEmpty());

  // The same report is used again, since stdinData is still set. The dry run created nothing, so
  // the counts are the same 3 and 1.
  r = run({"test", "sync", "--pyramid-level", "unit"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "3 test cases created, 1 already existed\n"
            "  ex/calc.TestA  TestA (calc)\n"
            "  ex/calc.TestM  TestM (calc)\n"
            "  ex/calc.TestZ  TestZ (calc)\n"
            "New test cases join campaigns created from now on; an active campaign keeps its scope.\n");
  // Existing test cases are matched by identifier. In name style the report gives TestA, TestAdd,
  // TestM and TestZ without a package, none of which matches, so four are created where the
  // package style would now find them all.
  r = run({"test", "sync", "-o", "json", "--identifier-style", "name"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("{\n  \"dry_run\": false,\n  \"created\": [\n    {\n      \"id\": \"", 0), 0u) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out)["created"].size(), 4u);  // name style: new identifiers
}

TEST_F(TestSyncCommand, WhatWasCreatedIsShownBeforeAFailure) {
  server.withStore([](nlohmann::json& st) {
    st["products"][0]["constraints"] = {{{"id", "ac1"}, {"identifier", "AC-1"}, {"title", "Rule"}}};
  });
  // The first test case's constraint link answers "gone": it exists, unlinked, and nothing
  // complete is left to show.
  server.script("POST", "/products/p1/test-cases/*/constraints",
                {.status = 404, .body = R"j({"error":{"code":"not_found","message":"gone"}})j", .times = 1});
  box.inv.stdinData = CALC;
  // With no test cases left, the three tests of CALC all have to be created, starting with
  // TestAdd.
  server.withStore([](nlohmann::json& st) { st["products"][0]["test_cases"] = nlohmann::json::array(); });
  // The failed link stops the command at once. The message names the test case that was created,
  // because it stays in the store, and the exit code 3 follows from the not_found answer.
  Result r = run({"test", "sync", "--constraint", "AC-1"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "trevok: test case ex/calc.TestAdd was created, but linking it to AC-1 failed: gone (not_found, HTTP 404)\n");

  // The second of the remaining creations fails: the first is shown, then the error.
  server.script("POST", "/products/p1/test-cases",
                {.status = 201,
                 .body = R"j({"data":{"id":"tcnew001-0000-4000-8000-000000000001","title":"TestSkip (calc)",)j"
                         R"j("execution_mode":"automatic","test_identifier":"ex/calc.TestSkip"}})j",
                 .times = 1});
  // The two replies are used up in the order they were scripted: 201 for TestSkip, then 500 for
  // TestSub.
  server.script("POST", "/products/p1/test-cases",
                {.status = 500, .body = R"j({"error":{"message":"disk full"}})j", .times = 1});
  // TestAdd survived the failed run before, which makes it the "1 already existed". The summary
  // goes to standard output and the error to standard error, with exit code 2.
  r = run({"test", "sync"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out,
            "1 test cases created, 1 already existed\n"
            "  ex/calc.TestSkip  TestSkip (calc)\n"
            "New test cases join campaigns created from now on; an active campaign keeps its scope.\n");
  EXPECT_EQ(r.err, "trevok: disk full (HTTP 500)\n");
}

TEST_F(TestSyncCommand, RefusesReportsWithoutTests) {
  box.inv.stdinData = BROKEN;
  Result r = run({"test", "sync"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "trevok: the report contains no tests\n");
  // The input is still BROKEN. Exit code 1 instead of 3 shows which of the two problems is met
  // first.
  r = run({"test", "sync", "--req", "DT-9"});
  EXPECT_EQ(r.code, 1);  // the report is read before anything is resolved
  box.inv.stdinData = CALC;
  // With a readable report the unknown requirement is reached and gives exit code 3, before any
  // test case is created.
  r = run({"test", "sync", "--req", "FR-9"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "trevok: no requirement matches \"FR-9\"\n");
  // The check covers the three runs above together.
  EXPECT_THAT(writes(), IsEmpty());
}

}  // namespace
}  // namespace trevok::cli
