// Reference resolution, the memo and the summaries, over HTTP against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_server/fake_server.h"
#include "ops/session.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using fake::FakeServer;
using ::testing::ElementsAre;

// The data sets traps for the lookups below: one component's name, abcd1111, is also the start of
// another component's ID, FR-2 points to the status st-gone, which has no entry, and the only
// defect is archived.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u1", "ann")
      .product("p1", "Ledger")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Dev task", "DT", 1)
      .category("cat-ac", "constraint", "Architecture", "AC", 1)
      .status("st-done", "requirement", "Done", 3, testing::Seed::Closed)
      .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
      .status("st-prog", "requirement", "In Progress", 2)
      .status("st-rev", "requirement", "Review", 2)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .sprint("sp-1", "Sprint 1", "closed")
      .sprint("sp-2", "Sprint 2", "active")
      .component("abcd1111-0000-0000-0000-000000000000", "Core")
      .component("c0de2222-0000-0000-0000-000000000000", "abcd1111")
      .component("ffff3333-0000-0000-0000-000000000000", "Import")
      .testCase("tc-1", "parses", "automatic", {{"test_identifier", "pkg.TestParse"}})
      .testCase("tc2", "short", "manual")
      .requirement("r-1", "FR-1", "Import statements",
                   {{"status_id", "st-prog"}, {"category_id", "cat-fr"}, {"sprint_id", "sp-2"}})
      .requirement("r-2", "FR-2", "Orphan", {{"status_id", "st-gone"}, {"category_id", "cat-fr"}})
      .defect("d0000001-0000-0000-0000-000000000000", "DF-1", "crash", {{"archived", true}});
}

// Members are destroyed in reverse order, so the session and its client go before the server they
// talk to. Keep server declared above session.
class SessionTest : public ::testing::Test {
 protected:
  // The server has to be started first, because the client is built from server.url().
  void SetUp() override {
    server.start();
    session = std::make_unique<Session>(
        std::make_unique<client::Client>(client::Client::New(server.url(), {client::WithToken("tok")})), "p1");
  }
  // Runs fn and hands back the Error it throws, so a test can check both text and kind. The copy
  // has the static type Error, so callers ask for the kind through find<>(). Other exception types
  // pass through and fail the test.
  template <class F>
  Error errorOf(F&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e;
    }
    // ADD_FAILURE is used because FAIL() returns without a value and would not compile in a
    // function that returns an Error.
    ADD_FAILURE() << "no error";
    return Error("none");
  }

  FakeServer server{seed()};
  std::unique_ptr<Session> session;
  Ctx ctx = Context::background();
};

TEST_F(SessionTest, MatchRules) {
  // The reference is trimmed before it is quoted, so two blanks appear as "" in the message.
  Error blank = errorOf([&] { session->findComponent(ctx, "  "); });
  ASSERT_NE(blank.find<NotFoundError>(), nullptr);
  EXPECT_EQ(blank.text(), "no component matches \"\"");

  // An exact ID wins over another item's name that equals the reference.
  EXPECT_EQ(session->findComponent(ctx, "abcd1111-0000-0000-0000-000000000000").Name, "Core");
  EXPECT_EQ(session->findComponent(ctx, " import ").Name, "Import");
  EXPECT_EQ(session->findComponent(ctx, "FFFF").Name, "Import");  // prefix of 4, any case
  // "fff" also starts ffff3333, but three characters are too few for an ID prefix.
  EXPECT_NE(errorOf([&] { session->findComponent(ctx, "fff"); }).find<NotFoundError>(), nullptr);

  // A name of one item and an ID prefix of another.
  Error both = errorOf([&] { session->findComponent(ctx, "abcd1111"); });
  // An exact name does not outrank an ID prefix: Core matches by its ID, the other component by
  // its name, and both are listed by name.
  ASSERT_NE(both.find<AmbiguousError>(), nullptr);
  EXPECT_EQ(both.text(), "\"abcd1111\" matches several components: Core, abcd1111");
}

TEST_F(SessionTest, MemoLoadsReferenceDataOnce) {
  session->findComponent(ctx, "Core");
  session->findComponent(ctx, "Import");
  session->componentNames(ctx);
  // Three calls cost one request, because componentNames reads the list that the first
  // findComponent loaded.
  EXPECT_EQ(server.lines(), std::vector<std::string>{"GET /api/v1/products/p1/components"});

  // The scripted failure serves one request, so the second sprints() call gets the two seeded
  // sprints.
  server.script("GET", "/products/p1/sprints", {500, {}, R"({"error":{"code":"x","message":"down"}})", 0, false, 1});
  EXPECT_THROW(session->sprints(ctx), Error);
  EXPECT_EQ(session->sprints(ctx)->size(), 2u);  // the failed load was not kept
}

TEST_F(SessionTest, MemoSlotIsKeyNameAndType) {
  const MemoKey<int> number{"x"};
  const MemoKey<std::string> text{"x"};
  int loads = 0;
  // Each loader counts its runs in loads, which tells a remembered value from a new load even when
  // the values are equal.
  auto loader = [&loads](auto value) {
    return [&loads, value] {
      ++loads;
      return value;
    };
  };
  EXPECT_EQ(*session->cached(number, loader(7)), 7);
  EXPECT_EQ(*session->cached(text, loader(std::string("seven"))), "seven");  // same name, its own slot
  // This loader is not run: the slot still holds 7, so loads stays at 2.
  EXPECT_EQ(*session->cached(number, loader(8)), 7);
  EXPECT_EQ(loads, 2);
  session->forget(number);
  EXPECT_EQ(*session->cached(number, loader(8)), 8);
  EXPECT_EQ(*session->cached(text, loader(std::string("other"))), "seven");
  // The runs are 7, "seven" and, after forget, 8. Forgetting the int slot left the string slot
  // with the same name alone.
  EXPECT_EQ(loads, 3);
}

TEST_F(SessionTest, TestCasesAndDefects) {
  EXPECT_EQ(session->findTestCase(ctx, "pkg.TestParse").ID, "tc-1");
  // Test identifiers are matched with their letter case, unlike component names.
  EXPECT_NE(errorOf([&] { session->findTestCase(ctx, "pkg.testparse"); }).find<NotFoundError>(), nullptr);

  server.clearLog();
  // A reference shaped like an identifier is fetched directly, and a miss does not fall back to
  // the list. The short ID below is looked up in the list, so the log holds one request for each
  // call.
  Error missing = errorOf([&] { session->findDefect(ctx, "DF-17"); });
  ASSERT_NE(missing.find<NotFoundError>(), nullptr);
  EXPECT_EQ(missing.text(), "no defect matches \"DF-17\"");
  EXPECT_EQ(session->findDefect(ctx, "d0000001").Identifier, "DF-1");  // archived, by short ID
  EXPECT_THAT(server.lines(),
              ElementsAre("GET /api/v1/products/p1/defects/DF-17", "GET /api/v1/products/p1/defects?archived=include"));
}

TEST_F(SessionTest, RequirementKindAndVocabulary) {
  // FR-1 exists but is of another kind. The error names the kind that was asked for.
  Error task = errorOf([&] { session->requirement(ctx, "FR-1", "task"); });
  ASSERT_NE(task.find<NotFoundError>(), nullptr);
  EXPECT_EQ(task.text(), "no task matches \"FR-1\"");
  EXPECT_EQ(session->requirement(ctx, " FR-1 ", "").ID, "r-1");

  EXPECT_EQ(session->statusID(ctx, "requirement", "in progress"), "st-prog");
  // The seed lists Done, Open, In Progress, Review with positions 3, 1, 2, 2. Sorting must be
  // stable to keep In Progress before Review. The defect status New is left out.
  EXPECT_EQ(errorOf([&] { session->statusID(ctx, "requirement", "Blocked"); }).text(),
            "unknown status \"Blocked\"; known: Open, In Progress, Review, Done");  // board order, ties kept
  // The category is found by its prefix FR in any letter case, among the given kinds; the refusal
  // below therefore offers DT alone.
  EXPECT_EQ(session->categoryID(ctx, "fr", {"requirement"}), "cat-fr");
  EXPECT_EQ(errorOf([&] { session->categoryID(ctx, "XX", {"task"}); }).text(),
            "unknown category \"XX\"; known: DT (Dev task)");

  EXPECT_EQ(session->sprintID(ctx, "Current"), "sp-2");
  EXPECT_EQ(session->sprintID(ctx, "sprint 1"), "sp-1");
  ASSERT_NE(errorOf([&] { session->sprintID(ctx, "Sprint 9"); }).find<NotFoundError>(), nullptr);
  // Sprint index 1 is sp-2, the active one. The existing session already remembers the sprints, so
  // a new one is needed to see the change.
  server.withStore([](nlohmann::json& s) { s["products"][0]["sprints"][1]["status"] = "closed"; });
  Session fresh(std::make_unique<client::Client>(client::Client::New(server.url(), {client::WithToken("tok")})), "p1");
  EXPECT_EQ(errorOf([&] { fresh.sprintID(ctx, "current"); }).text(), "no sprint is active");
}

TEST_F(SessionTest, Summaries) {
  auto r1 = session->requirementSummary(ctx, session->requirement(ctx, "FR-1", ""));
  EXPECT_EQ(r1.Status, "In Progress");
  EXPECT_EQ(r1.Category, "Functional");
  EXPECT_EQ(r1.Sprint, "Sprint 2");
  server.clearLog();
  // A new session starts with no remembered sprints. FR-2 has no sprint, so building its summary
  // must not request them.
  Session other(std::make_unique<client::Client>(client::Client::New(server.url(), {client::WithToken("tok")})), "p1");
  auto r2 = other.requirementSummary(ctx, other.requirement(ctx, "FR-2", ""));
  // A status ID that matches no entry gives an empty name and counts as not closed, instead of
  // failing.
  EXPECT_EQ(r2.Status, "");
  EXPECT_FALSE(r2.StatusClosed);
  for (const auto& line : server.lines()) EXPECT_EQ(line.find("sprints"), std::string::npos) << line;
  EXPECT_EQ(Json(r2).dump(), R"({"id":"r-2","identifier":"FR-2","kind":"requirement","title":"Orphan",)"
                             R"("category":"Functional","status":"","status_closed":false,"priority":0,)"
                             R"("active":false,"coarse":false})");

  auto cases = session->testCaseSummaries(ctx, session->C->TestCases(ctx, "p1", ""));
  ASSERT_EQ(cases.size(), 2u);
  // An ID shorter than the usual eight characters is its own short ID.
  EXPECT_EQ(cases[1].ShortID, "tc2");
  server.clearLog();
  EXPECT_TRUE(session->testCaseSummaries(ctx, {}).empty());
  EXPECT_TRUE(server.lines().empty());

  auto defects = session->defectSummaries(ctx, session->C->Defects(ctx, "p1", "include"));
  ASSERT_EQ(defects.size(), 1u);
  Json d = defects[0];
  EXPECT_EQ(d["archived"], true);
  EXPECT_FALSE(d.contains("environment"));

  // Here a failed load gives an empty result, where sprints() throws.
  server.script("GET", "/products/p1/defects", {500, {}, R"({"error":{"code":"x","message":"down"}})"});
  EXPECT_TRUE(session->defectIdentifiers(ctx).empty());
}

TEST(HelpersTest, IdentifierGrammarAndOrders) {
  // The prefix has up to six letters or digits and starts with a letter; the number has up to ten
  // digits and no leading zero. Outer blanks and lower case are accepted.
  for (const char* yes : {"FR-12", " ac-3 ", "A12345-1", "DOC-1234567890"}) EXPECT_TRUE(IsIdentifier(yes)) << yes;
  for (const char* no : {"FR-0", "FR-012", "1R-2", "ABCDEFG-1", "FR-", "FR12", "FR-12345678901"})
    EXPECT_FALSE(IsIdentifier(no)) << no;
  EXPECT_LT(rank("critical"), rank("low"));
  // Unknown and empty values share the last rank, 4, and the match is case-sensitive.
  EXPECT_EQ(rank(""), 4);
  EXPECT_EQ(rank("Critical"), 4);
  // Zero means no priority for sorting: it ranks behind 3, and negative values are treated like
  // it.
  EXPECT_LT(priorityRank(3), priorityRank(0));
  EXPECT_EQ(priorityRank(-1), priorityRank(0));
  EXPECT_TRUE(containsFold("Import Statements", "STATE"));
  EXPECT_TRUE(containsFold("x", ""));
}

}  // namespace
}  // namespace trevok::ops
