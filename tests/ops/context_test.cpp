// The briefing over HTTP against the fake server: every section from one request per
// source, once each, on one connection; the counts; the first active sprint and campaign
// by exact status; at most 15 open defects; an empty product.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "ops/context.h"
#include "ops/session.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using ::testing::ElementsAre;

// server.lines() logs the full path of a request, so the expected lines are built from this
// prefix. Scripts below match on the shorter path without /api/v1.
const std::string PP = "/api/v1/products/p1";

// The seed mixes matches with near misses. "Active" with a capital stands before the real active
// sprint, a closed campaign stands before two active ones, and the requirement statuses are stored
// out of position order. Changing the order here can hide a wrong choice that the tests would
// otherwise catch.
nlohmann::json seed() {
  testing::Seed s;
  s.user("tok", "u-ann", "ann")
      .product("p1", "Ledger",
               {{"description", "Books for shops"}, {"workflow_mode", "kanban"}, {"estimation_mode", "points"}})
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Dev task", "DT", 2)
      .category("cat-ac", "constraint", "Architecture", "AC", 3)
      .status("st-done", "requirement", "Done", 3, testing::Seed::Closed)
      .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
      .status("st-prog", "requirement", "In Progress", 2)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .status("st-fixed", "defect", "Fixed", 2, testing::Seed::Closed)
      .sprint("sp0", "Sprint 3", "Active")
      .sprint("sp1", "Sprint 4", "active",
              {{"start_date", "2026-01-05T00:00:00Z"}, {"end_date", "2026-01-19T00:00:00Z"}})
      .component("comp-bank", "Banking")
      .capability("cap-import", "Statement import", "comp-bank")
      .constraint("ac1", "AC-1", "Integer amounts", {{"category_id", "cat-ac"}})
      .requirement("r1", "FR-1", "Import", {{"is_active", true}, {"status_id", "st-prog"}, {"sprint_id", "sp1"}})
      .requirement("r2", "FR-2", "Export", {{"is_coarse", true}})
      .requirement("r3", "FR-3", "Old", {{"is_active", true}, {"status_id", "st-done"}})
      .requirement("r4", "FR-4", "Gone", {{"is_active", true}, {"archived", true}})
      .task("t1", "DT-1", "Parser", {{"category_id", "cat-dt"}, {"is_coarse", true}, {"is_active", true}})
      .campaign("camp0", "Sprint 3 tests", "closed")
      .campaign("camp1", "Beta", "active")
      .campaign("camp2", "Beta 2", "active");
  // Twenty open defects exceed the cap of 15, and the single critical one is stored last. It can
  // only come out first if sorting happens before the list is cut.
  for (int i = 1; i <= 20; ++i) {
    s.defect("d" + std::to_string(i), "DF-" + std::to_string(i), "Bug " + std::to_string(i),
             {{"criticality", i == 20 ? "critical" : "low"}});
  }
  // As critical as DF-20 but in a closed status, so it must not count as an open defect.
  s.defect("d21", "DF-21", "Fixed bug", {{"criticality", "critical"}, {"status_id", "st-fixed"}});
  return s.build();
}

class Briefing : public OpsTest {
 protected:
  // googletest builds a new fixture object for each test, so the seed is made afresh and store
  // changes in one test do not reach the next.
  Briefing() : OpsTest(seed()) {}
};

TEST_F(Briefing, EverySectionFromOneRequestPerSource) {
  Json j = Context(*s, ctx);
  EXPECT_EQ(
      j["product"].dump(),
      R"({"id":"p1","name":"Ledger","description":"Books for shops","workflow_mode":"kanban","estimation_mode":"points"})");
  // The names follow the status positions 1, 2, 3, while the seed stores Done, Open, In Progress.
  EXPECT_EQ(j["workflow"].dump(), R"(["Open","In Progress","Done"])");
  EXPECT_EQ(j["structure"]["components"][0]["capabilities"][0]["name"], "Statement import");
  EXPECT_EQ(j["constraints"][0]["identifier"], "AC-1");
  // Sprint 3 comes first in the store, but its status "Active" differs in case from "active", so
  // Sprint 4 is the one reported.
  EXPECT_EQ(j["active_sprint"].dump(),
            R"({"name":"Sprint 4","start_date":"2026-01-05T00:00:00Z","end_date":"2026-01-19T00:00:00Z"})");
  // FR-3 is active but closed, FR-4 archived: neither counts.
  EXPECT_EQ(j["in_progress"].size(), 2u);
  // Requirements come before tasks in this list, so the order FR-1, DT-1 is part of the check.
  EXPECT_EQ(j["in_progress"][0]["identifier"], "FR-1");
  EXPECT_EQ(j["in_progress"][1]["identifier"], "DT-1");
  // The open requirements are FR-1 and FR-2, and the open task is DT-1. The coarse count spans
  // both kinds: FR-2 and DT-1 make 2.
  EXPECT_EQ(j["backlog"].dump(), R"({"open_requirements":2,"open_tasks":1,"coarse":2})");
  EXPECT_EQ(j["open_defects"].size(), 15u);
  EXPECT_EQ(j["open_defects"][0]["identifier"], "DF-20");
  // camp0 is closed, and of the two active campaigns the first stored one wins.
  EXPECT_EQ(j["active_campaign"]["name"], "Beta");
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // ElementsAre compares positions too, so this fixes the order of the sections in the output as
  // well as their names.
  EXPECT_THAT(keys, ElementsAre("product", "workflow", "structure", "constraints", "active_sprint", "in_progress",
                                "backlog", "open_defects", "active_campaign"));

  // The list is exact: a repeated lookup, an extra one or a changed order fails here. The defect
  // statuses come before the defects because the open items have already asked for them. Progress
  // is fetched for camp1 alone, the campaign that is shown.
  EXPECT_THAT(
      server.lines(),
      ElementsAre("GET " + PP, "GET " + PP + "/statuses?entity_type=requirement", "GET " + PP + "/components",
                  "GET " + PP + "/capabilities", "GET " + PP + "/constraints",
                  "GET " + PP + "/categories?entity_type=requirement", "GET " + PP + "/categories?entity_type=task",
                  "GET " + PP + "/categories?entity_type=constraint", "GET " + PP + "/sprints",
                  "GET " + PP + "/requirements", "GET " + PP + "/statuses?entity_type=defect", "GET " + PP + "/defects",
                  "GET " + PP + "/campaigns", "GET " + PP + "/campaigns/camp1/progress"));
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Briefing, EmptyProductHasEmptyListsZeroCountsAndNoSprintOrCampaign) {
  // Every list that the briefing shows is emptied. The product's own fields and its categories
  // stay, so the request for the product still gives a full first section.
  server.withStore([](nlohmann::json& st) {
    auto& p = st["products"][0];
    for (const char* key :
         {"components", "capabilities", "constraints", "sprints", "requirements", "defects", "campaigns", "statuses"})
      p[key] = nlohmann::json::array();
  });
  // Lists stay present as [] and counts as 0, but active_sprint and active_campaign have no key at
  // all, not even a null one.
  EXPECT_EQ(
      Json(Context(*s, ctx)).dump(),
      R"({"product":{"id":"p1","name":"Ledger","description":"Books for shops","workflow_mode":"kanban",)"
      R"("estimation_mode":"points"},"workflow":[],"structure":{"components":[],"product_level_capabilities":[]},)"
      R"("constraints":[],"in_progress":[],"backlog":{"open_requirements":0,"open_tasks":0,"coarse":0},)"
      R"("open_defects":[]})");
}

// The open items are read while the rest is fetched; the requests keep the order of reading
// them first: with no items, the defect workflow is asked for by the defects' summaries.
TEST_F(Briefing, NoOpenItemsKeepsTheRequestOrderAndAnUnreadableListFailsTheWhole) {
  // Tasks are stored in the same array as requirements, so emptying it brings both backlog counts
  // to zero while defects and campaigns remain.
  server.withStore([](nlohmann::json& st) { st["products"][0]["requirements"] = nlohmann::json::array(); });
  const ContextView v = Context(*s, ctx);
  EXPECT_EQ(v.Backlog.OpenRequirements + v.Backlog.OpenTasks, 0);
  EXPECT_EQ(v.OpenDefects.size(), 15U);
  auto lines = server.lines();
  // Stops the test before end() - 5 could point in front of the first element.
  ASSERT_GE(lines.size(), 5U);
  EXPECT_THAT(
      std::vector<std::string>(lines.end() - 5, lines.end()),
      ElementsAre("GET " + PP + "/requirements", "GET " + PP + "/defects", "GET " + PP + "/statuses?entity_type=defect",
                  "GET " + PP + "/campaigns", "GET " + PP + "/campaigns/camp1/progress"));

  server.script("GET", "/products/p1/requirements", {.body = R"({"data":[{"id":"r1","priority":"high"}]})"});
  // Only the start is compared, because the rest is the decoder's own wording. The message names
  // the method and the path without the /api/v1 prefix.
  EXPECT_THAT(failureText([&] { Context(*s, ctx); }),
              ::testing::StartsWith("decode response from GET /products/p1/requirements: "));
}

TEST_F(Briefing, TheFirstFailureFailsTheWhole) {
  server.script("GET", "/products/p1/constraints",
                {.status = 403, .body = R"({"error":{"code":"forbidden","message":"no"}})"});
  // The error text is built as message, then code and HTTP status in brackets.
  EXPECT_EQ(failureText([&] { Context(*s, ctx); }), "no (forbidden, HTTP 403)");
  // In a full briefing the categories are requested next. That the constraints are the last line
  // shows that nothing more was asked for after the failure.
  EXPECT_EQ(server.lines().back(), "GET " + PP + "/constraints");
}

}  // namespace
}  // namespace trevok::ops
