// The fake server's test runs and test case creation, as the README states them: outcomes
// by test identifier, results recorded per campaign and environment, defects for new
// failures, dry runs that change nothing, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "fake_server/fake_server.h"
#include "seed_builder.h"

namespace trevok::fake {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

json seed() {
  return trevok::testing::Seed()
      .user("tok", "u-ann", "ann")
      .user("tok-view", "u-vic", "vic")
      .product("p1", "One")
      .member("u-vic", "vic", "viewer")
      .status("st-new", "defect", "New", 1, trevok::testing::Seed::Default)
      .status("st-done", "defect", "Done", 2, trevok::testing::Seed::Closed)
      .environment("env-lin", "Linux")
      .pyramidLevel("pl-unit", "Unit")
      .testCase("tc-a", "A", "automatic", {{"test_identifier", "p.TestA"}})
      .testCase("tc-b", "B", "automatic", {{"test_identifier", "p.TestB"}})
      .testCase("tc-env", "Env", "automatic", {{"test_identifier", "p.TestEnv"}})
      .environments({"Linux"})
      .testCase("tc-out", "Out", "automatic", {{"test_identifier", "p.TestOut"}})
      .testCase("tc-man", "Manual", "manual", {{"test_identifier", "p.TestManual"}})
      .campaign("c-old", "Old", "closed")
      .campaign("c-beta", "Beta", "active", {{"test_case_ids", {"tc-a", "tc-b", "tc-env"}}})
      .defect("d-done", "DF-1", "Fixed long ago", {{"status_id", "st-done"}})
      .link("test_case", "tc-b");
}

class TestRuns : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  // The answer's data, or the error object.
  json post(const std::string& path, const json& body, int want = 200, const std::string& token = "tok") {
    httplib::Client c(server.url());
    auto r =
        c.Post("/api/v1/products/p1/" + path, {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
    EXPECT_EQ(r->status, want) << r->body;
    json answer = json::parse(r->body);
    return answer.contains("data") ? answer["data"] : answer["error"];
  }
  static json run(const json& results, json more = json::object()) {
    json body = {{"source", "go-test"}, {"results", results}};
    body.update(more);
    return body;
  }
  // test identifier: outcome, for each outcome of an answer.
  static std::vector<std::string> outcomes(const json& answer) {
    std::vector<std::string> out;
    for (const auto& r : answer["results"])
      out.push_back(r["test_identifier"].get<std::string>() + ": " + r["outcome"].get<std::string>());
    return out;
  }
  FakeServer server{seed(), {.now = "2026-03-01T10:00:00Z"}};
};

TEST_F(TestRuns, OutcomesByTestIdentifierAndResultsPerEnvironment) {
  json results = {{{"test_identifier", "p.TestA"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestB"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestB"}, {"status", "failed"}, {"output", "boom\n"}},
                  {{"test_identifier", "p.TestEnv"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestOut"}, {"status", "passed"}},
                  {{"test_identifier", "p.TestManual"}, {"status", "passed"}}};
  json a = post("test-runs", run(results));
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: updated", "p.TestB: updated", "p.TestEnv: environment_required",
                                       "p.TestOut: not_in_campaign", "p.TestManual: unknown_test_case"));
  EXPECT_EQ(a["recorded"], true);
  EXPECT_EQ(a["campaign"].dump(), R"({"id":"c-beta","name":"Beta"})");
  EXPECT_EQ(a["summary"].dump(),
            R"({"defects_created":1,"defects_reused":0,"environment_required":1,"not_in_campaign":1,)"
            R"("unchanged":0,"unknown_test_case":1,"updated":2})");
  // TestB was reported twice, once failed: one outcome, failed, with a new defect (its only
  // linked defect is closed).
  const json& b = a["results"][1];
  EXPECT_EQ(b["reported"], 2);
  EXPECT_EQ(b["status"], "failed");
  EXPECT_EQ(b["previous_status"], "pending");
  EXPECT_EQ(b["defect_identifier"], "DF-2");
  EXPECT_EQ(b["defect"], "created");
  json store = server.store()["products"][0];
  EXPECT_EQ(store["defects"][1]["title"], "Test fails: p.TestB");
  EXPECT_EQ(store["defects"][1]["description"], "boom\n");
  EXPECT_EQ(store["results"].size(), 2u);

  // Again in the same environment: unchanged, and the open defect is reused once TestB fails
  // after passing.
  a = post("test-runs", run(results));
  EXPECT_EQ(a["summary"]["unchanged"], 2);
  a = post("test-runs", run({{{"test_identifier", "p.TestB"}, {"status", "passed"}}}));
  EXPECT_EQ(a["results"][0]["previous_status"], "failed");
  a = post("test-runs", run({{{"test_identifier", "p.TestB"}, {"status", "failed"}}}));
  EXPECT_EQ(a["results"][0]["defect"], "reused");
  EXPECT_EQ(a["results"][0]["defect_identifier"], "DF-2");
  EXPECT_EQ(a["summary"]["defects_reused"], 1);

  // Another environment has results of its own; a new name becomes an environment.
  a = post("test-runs", run({{{"test_identifier", "p.TestA"}, {"status", "passed"}},
                             {{"test_identifier", "p.TestEnv"}, {"status", "passed"}}},
                            {{"environment", "macos"}}));
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: updated", "p.TestEnv: updated"));
  EXPECT_EQ(a["environment"], "macos");
  EXPECT_EQ(server.store()["products"][0]["runtime_environments"].size(), 2u);
  a = post("test-runs", run({{{"test_identifier", "p.TestA"}, {"status", "passed"}}}, {{"environment", "LINUX"}}));
  EXPECT_EQ(a["environment"], "Linux");
  EXPECT_EQ(a["results"][0]["previous_status"], "pending");
}

TEST_F(TestRuns, DryRunsAndCampaigns) {
  json one = {{{"test_identifier", "p.TestA"}, {"status", "failed"}}};
  json a = post("test-runs", run(one, {{"dry_run", true}, {"environment", "windows"}}));
  EXPECT_EQ(a["recorded"], false);
  EXPECT_EQ(a["dry_run"], true);
  EXPECT_EQ(a["results"][0]["defect"], "would be created");
  json store = server.store()["products"][0];
  EXPECT_EQ(store["results"].size(), 0u);
  EXPECT_EQ(store["defects"].size(), 1u);
  EXPECT_EQ(store["runtime_environments"].size(), 1u);

  // A named campaign; a closed one is refused; without an active one nothing is recorded.
  a = post("test-runs", run(one, {{"campaign_id", "c-beta"}, {"dry_run", true}}));
  EXPECT_EQ(a["campaign"]["name"], "Beta");
  EXPECT_EQ(post("test-runs", run(one, {{"campaign_id", "c-old"}}), 409)["message"], "campaign Old is closed");
  EXPECT_EQ(post("test-runs", run(one, {{"campaign_id", "c-nope"}}), 404)["code"], "not_found");
  server.withStore([](json& st) { st["products"][0]["campaigns"][1]["status"] = "planned"; });
  a = post("test-runs", run(one));
  EXPECT_EQ(a["recorded"], false);
  EXPECT_TRUE(a["campaign"].is_null());
  EXPECT_THAT(outcomes(a), ElementsAre("p.TestA: no_campaign"));
  EXPECT_EQ(server.store()["products"][0]["results"].size(), 0u);
}

TEST_F(TestRuns, Refusals) {
  struct Case {
    json body;
    int status;
    std::string message;
  } cases[] = {
      {json::array(), 400, "the request body must be a JSON object"},
      {{{"results", json::array()}}, 400, "source is required"},
      {{{"source", "go"}}, 400, "results must be a list"},
      {run({{{"status", "passed"}}}), 400, "results[0].test_identifier is required"},
      {run({{{"test_identifier", "x"}, {"status", "done"}}}), 400,
       "results[0].status must be a result status, not done"},
      {run({{{"test_identifier", "x"}, {"status", "passed"}, {"duration_ms", 1.5}}}), 400,
       "results[0].duration_ms must be an integer"},
      {run({{{"test_identifier", "x"}, {"status", 3}}}), 400, "results[0].status must be a text"},
      {run(json::array(), {{"dry_run", "yes"}}), 400, "dry_run must be true or false"},
  };
  for (const auto& c : cases) EXPECT_EQ(post("test-runs", c.body, c.status)["message"], c.message) << c.body.dump();
  EXPECT_EQ(post("test-runs", run(json::array()), 403, "tok-view")["code"], "forbidden");
}

TEST_F(TestRuns, TestCaseCreation) {
  json t = post("test-cases",
                {{"title", " New "},
                 {"execution_mode", "automatic"},
                 {"test_identifier", "p.TestNew"},
                 {"pyramid_level_id", "pl-unit"}},
                201);
  EXPECT_EQ(t["title"], "New");
  EXPECT_EQ(t["pyramid_level_id"], "pl-unit");
  EXPECT_EQ(post("test-cases", {{"title", "T"}}, 201)["execution_mode"], "manual");
  EXPECT_EQ(post("test-cases", {{"title", "Again"}, {"test_identifier", "p.TestNew"}}, 409)["message"],
            "a test case with test identifier p.TestNew exists");
  EXPECT_EQ(post("test-cases", {{"title", " "}}, 400)["message"], "title is required");
  EXPECT_EQ(post("test-cases", {{"title", "T"}, {"execution_mode", "auto"}}, 400)["message"],
            "execution_mode must be manual or automatic, not auto");
  EXPECT_EQ(post("test-cases", {{"title", "T"}, {"capability_id", "cap-x"}}, 404)["message"],
            "capability cap-x not found");
}

}  // namespace
}  // namespace trevok::fake
