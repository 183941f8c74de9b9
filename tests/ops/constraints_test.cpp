// Constraint operations over HTTP against the fake server: filters, the request order of a
// page, evidence with and without results, and the exact bodies of creating and changing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "fake_server/fake_server.h"
#include "fixture.h"
#include "ops/constraints.h"
#include "ops/session.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PP = "/api/v1/products/p1";
// The ID of the constraint whose identifier is "AC-1". Tests need both, because the identifier
// changes with the category and the ID does not.
const std::string AC1 = "c1aaaaaa-0000-4000-8000-000000000001";

// AC-1 has every kind of linked data, and SC-1 has none. The first test case is linked to AC-1
// directly, the second only through the capability cap-import, which AC-1 has too. The two results
// of the first differ in outcome and date, so a test can see which one counts as the latest.
nlohmann::json seed() {
  const std::string t1 = "t1aaaaaa-0000-4000-8000-000000000001";
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-ac", "constraint", "Architecture", "AC", 1)
      .category("cat-sc", "constraint", "Security", "SC", 2)
      .milestone("m1", "Release 1")
      .component("comp-bank", "Banking")
      .capability("cap-import", "Statement import", "comp-bank")
      .pyramidLevel("lvl-unit", "Unit")
      .constraint(AC1, "AC-1", "Amounts are integer minor units",
                  {{"category_id", "cat-ac"},
                   {"description", "No floats."},
                   {"compliance_state", "met"},
                   {"milestone_id", "m1"},
                   {"priority", 2}})
      .capabilityIds({"cap-import"})
      .document("doc-1", "DOC-1", "Money format")
      .constraint("c3aaaaaa-0000-4000-8000-000000000003", "AC-3", "The ledger is append-only",
                  {{"category_id", "cat-ac"}, {"compliance_state", "not_assessed"}})
      .constraint("s1aaaaaa-0000-4000-8000-000000000001", "SC-1", "Statement files are deleted after import",
                  {{"category_id", "cat-sc"}, {"compliance_state", "violated"}})
      .testCase(t1, "Sum of minor units", "automatic",
                {{"test_identifier", "TestSum"}, {"component_id", "comp-bank"}, {"pyramid_level_id", "lvl-unit"}})
      .constraintIds({AC1})
      .testCase("t2aaaaaa-0000-4000-8000-000000000002", "Import a statement", "manual",
                {{"capability_id", "cap-import"}})
      .result(t1, "camp", "failed", "2026-01-09T10:00:00Z")
      .result(t1, "camp", "passed", "2026-01-10T10:00:00Z")
      .comment("constraint", AC1, "u-ann", "Checked in review.", "2026-01-11T08:00:00Z");
}

class Constraints : public OpsTest {
 protected:
  Constraints() : OpsTest(seed()) {}
};

TEST_F(Constraints, ListFiltersInServerOrder) {
  // Fields left out of a query do not filter, so the empty query returns all three constraints. A
  // category can be given by its prefix ("ac") or its name ("security"), in any letter case.
  struct Case {
    ConstraintQuery q;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"AC-1", "AC-3", "SC-1"}},       {{.Category = "ac"}, {"AC-1", "AC-3"}},
      {{.Category = "security"}, {"SC-1"}}, {{.Compliance = "violated"}, {"SC-1"}},
      {{.Search = "ac-3"}, {"AC-3"}},    // the identifier is searched too
      {{.Search = "LEDGER"}, {"AC-3"}},  // any letter case
      {{.Limit = 2}, {"AC-1", "AC-3"}},     {{.Category = "AC", .Limit = 1}, {"AC-1"}},
  };
  for (const auto& c : cases) {
    // The query is printed as JSON on failure, since the cases have no names of their own.
    EXPECT_EQ(identifiers(ListConstraints(*s, ctx, c.q)), c.want) << encodeInput(c.q).dump();
  }
  auto all = ListConstraints(*s, ctx, {});
  // Comparing the dumped text also fixes the order of the keys. The category appears by name, not
  // as the stored ID cat-ac.
  EXPECT_EQ(
      Json(all[0]).dump(),
      R"({"id":"c1aaaaaa-0000-4000-8000-000000000001","identifier":"AC-1","title":"Amounts are integer minor units",)"
      R"("category":"Architecture","compliance":"met","priority":2})");
}

TEST_F(Constraints, ListRefusesFilterInputs) {
  try {
    // The filter takes only the exact state names, so "Met" is refused here, although creating a
    // constraint accepts "MET".
    ListConstraints(*s, ctx, {.Compliance = "Met"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "unknown compliance state \"Met\" (want not_assessed, met or violated)");
  }
  // An unknown category fails even when the product has no constraints at all.
  server.withStore([](nlohmann::json& st) { st["products"][0]["constraints"] = nlohmann::json::array(); });
  try {
    ListConstraints(*s, ctx, {.Category = "ZZ"});
    FAIL();
  } catch (const Error& e) {
    // Only the start and some parts are checked, so the test does not depend on how the list of
    // known categories is laid out.
    EXPECT_THAT(e.text(), ::testing::StartsWith("unknown category \"ZZ\"; known: "));
    EXPECT_THAT(e.text(), ::testing::HasSubstr("AC (Architecture)"));
    EXPECT_THAT(e.text(), ::testing::HasSubstr("SC (Security)"));
    // FR belongs to requirements, so it must not be offered as a category for constraints.
    EXPECT_THAT(e.text(), ::testing::Not(::testing::HasSubstr("FR")));
  }
  EXPECT_TRUE(ListConstraints(*s, ctx, {}).empty());
  // An empty result must be written as [] and not as null.
  EXPECT_EQ(Json(ListConstraints(*s, ctx, {})).dump(), "[]");
}

TEST_F(Constraints, ShowReadsEverythingInOrderAndKeepsListsNonNull) {
  // The blanks around the reference must not reach the request path.
  ConstraintDetail d = ShowConstraint(*s, ctx, {" AC-1 "});
  // The first read uses the identifier as given, and the later ones use the ID from its answer, so
  // that read has to come first. ElementsAre checks the whole log, so an added, dropped or moved
  // request fails the test.
  EXPECT_THAT(
      server.lines(),
      ElementsAre("GET " + PP + "/constraints/AC-1",  //
                  "GET " + PP + "/categories?entity_type=requirement", "GET " + PP + "/categories?entity_type=task",
                  "GET " + PP + "/categories?entity_type=constraint",  //
                  "GET " + PP + "/milestones",                         //
                  "GET " + PP + "/constraints/" + AC1 + "/capabilities",
                  "GET " + PP + "/capabilities",  //
                  "GET " + PP + "/constraints/" + AC1 + "/test-cases",
                  "GET " + PP + "/components",      //
                  "GET " + PP + "/pyramid-levels",  //
                  "GET " + PP + "/comments?owner_id=" + AC1 + "&owner_type=constraint", "GET " + PP + "/members"));
  // The directly linked test case has no "via", while the other names the capability that leads to
  // it. The latest result is "passed" from 10 January, not "failed" from the 9th, and a test case
  // without results has neither latest_result nor latest_at. short_id is the first eight
  // characters of the ID.
  EXPECT_EQ(Json(d), Json::parse(R"({
    "id": "c1aaaaaa-0000-4000-8000-000000000001", "identifier": "AC-1",
    "title": "Amounts are integer minor units", "category": "Architecture", "compliance": "met", "priority": 2,
    "description": "No floats.",
    "milestone": "Release 1",
    "capabilities": [{"id": "cap-import", "title": "Statement import"}],
    "test_cases": [
      {"id": "t1aaaaaa-0000-4000-8000-000000000001", "short_id": "t1aaaaaa", "title": "Sum of minor units",
       "mode": "automatic", "test_identifier": "TestSum", "component": "Banking", "pyramid_level": "Unit",
       "latest_result": "passed", "latest_at": "2026-01-10T10:00:00Z"},
      {"id": "t2aaaaaa-0000-4000-8000-000000000002", "short_id": "t2aaaaaa", "title": "Import a statement",
       "mode": "manual", "capability": "Statement import", "via": ["Statement import"]}
    ],
    "documents": [{"id": "doc-1", "identifier": "DOC-1", "title": "Money format"}],
    "comments": [{"author": "ann", "created_at": "2026-01-11T08:00:00Z", "body": "Checked in review."}]
  })"));

  // A bare constraint: no milestone or capability names are loaded, and every list is [].
  server.clearLog();
  Json bare = ShowConstraint(*s, ctx, {"SC-1"});
  // An unset milestone leaves its key out, whereas an empty description stays as "" and an unset
  // priority as 0. Readers of this JSON can therefore go through the lists without checking for
  // null.
  EXPECT_EQ(bare.dump(),
            R"({"id":"s1aaaaaa-0000-4000-8000-000000000001","identifier":"SC-1",)"
            R"("title":"Statement files are deleted after import","category":"Security","compliance":"violated",)"
            R"("priority":0,"description":"","capabilities":[],"test_cases":[],"documents":[],"comments":[]})");
  for (const auto& line : server.lines()) EXPECT_EQ(line.find("/milestones"), std::string::npos) << line;
}

TEST_F(Constraints, ShowOfUnknownIsNotFound) {
  try {
    ShowConstraint(*s, ctx, {"AC-99"});
    FAIL();
  } catch (const Error& e) {
    // ASSERT ends the test here when the type is wrong. The type is what callers branch on, and
    // the text is what a user sees.
    ASSERT_NE(e.find<NotFoundError>(), nullptr);
    EXPECT_EQ(e.text(), "no constraint matches \"AC-99\"");
  }
}

TEST_F(Constraints, CreateSendsNormalisedValuesAndReadsBack) {
  // Titles lose their outer blanks, but a description is sent as it is. " Not Assessed" is
  // trimmed, put in lower case and its space turned into an underscore, giving not_assessed.
  // Fields that were not given are left out of the body, not sent as empty strings.
  struct Case {
    NewConstraint in;
    std::string body;
  } cases[] = {
      {{.Title = "  Money is never a float  ",
        .Category = " sc ",
        .Description = " Keep *this* ",
        .Compliance = " Not Assessed"},
       R"({"category_id":"cat-sc","title":"Money is never a float","description":" Keep *this* ",)"
       R"("compliance_state":"not_assessed"})"},
      {{.Title = "Rule", .Compliance = "MET"}, R"({"title":"Rule","compliance_state":"met"})"},
      {{.Title = "Rule"}, R"({"title":"Rule"})"},
  };
  for (const auto& c : cases) {
    server.clearLog();
    ConstraintDetail d = CreateConstraint(*s, ctx, c.in);
    auto reqs = server.requests();
    // At least the POST and the read after it must be in the log.
    ASSERT_GE(reqs.size(), 2u);
    // The POST is searched for because reads can come before it, such as the one that turns " sc "
    // into cat-sc.
    auto post = std::find_if(reqs.begin(), reqs.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(post, reqs.end());
    EXPECT_EQ(post->path, PP + "/constraints");
    EXPECT_EQ(post->body, c.body);
    // The page is read back by the new ID right after the write.
    EXPECT_EQ((post + 1)->line(), "GET " + PP + "/constraints/" + d.Summary.ID);
  }
  // The first case created this constraint. Its category already held SC-1, so it received the
  // next number, SC-2.
  EXPECT_EQ(ShowConstraint(*s, ctx, {"SC-2"}).Summary.Compliance, "not_assessed");
}

TEST_F(Constraints, CreateChecksEverythingBeforeWriting) {
  // In "Not  assessed" each of the two spaces becomes an underscore, so the message quotes the
  // normalised "not__assessed" and not the input. An empty message marks the category case, whose
  // text is checked by its start alone.
  struct Case {
    NewConstraint in;
    std::string message;
  } cases[] = {
      {{.Title = " \n "}, "a title is required"},
      {{.Title = "Rule", .Compliance = "green"},
       "compliance must be one of not_assessed, met, violated, not \"green\""},
      {{.Title = "Rule", .Compliance = "Not  assessed"},
       "compliance must be one of not_assessed, met, violated, not \"not__assessed\""},
      {{.Title = "Rule", .Category = "Functional"}, ""},  // a requirement category is not a constraint's
  };
  for (const auto& c : cases) {
    try {
      CreateConstraint(*s, ctx, c.in);
      // Unlike FAIL(), this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted " << c.in.Title;
    } catch (const Error& e) {
      if (!c.message.empty())
        EXPECT_EQ(e.text(), c.message);
      else
        EXPECT_THAT(e.text(), ::testing::StartsWith("unknown category \"Functional\""));
    }
  }
  // Checked once after the loop, over the requests of all the cases together.
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(Constraints, UpdateSendsOnlyTheGivenFields) {
  // A field that is set to "" differs from one that is not set: the empty description is sent and
  // clears the stored one, while unset fields do not appear in the body. The cases all change the
  // same constraint, and the category change stands last because it replaces the identifier AC-1
  // that the earlier cases use.
  struct Case {
    ConstraintChange in;
    std::string body;
  } cases[] = {
      {{.Ref = "AC-1", .Description = ""}, R"({"description":""})"},
      {{.Ref = "ac-1", .Title = "  New rule "}, R"({"title":"New rule"})"},
      {{.Ref = "AC-1", .Compliance = "not assessed"}, R"({"compliance_state":"not_assessed"})"},
      {{.Ref = AC1, .Category = " Security "}, R"({"category_id":"cat-sc"})"},
  };
  for (const auto& c : cases) {
    server.clearLog();
    UpdateConstraint(*s, ctx, c.in);
    auto w = writes();
    // Must hold before w[0] is read, and it also shows that each update is a single write.
    ASSERT_EQ(w.size(), 1u);
    // An entry is the method, the path and the body, parted by spaces. The path carries the
    // reference the caller gave, even "ac-1" in lower case, not an ID looked up beforehand.
    EXPECT_EQ(w[0], "PATCH " + PP + "/constraints/" + c.in.Ref + " " + c.body);
  }
  // Clearing the description left title, category and compliance alone; the category
  // change gave the constraint the next identifier of its new category.
  ConstraintDetail d = ShowConstraint(*s, ctx, {AC1});
  EXPECT_EQ(d.Summary.Identifier, "SC-2");
  EXPECT_EQ(d.Summary.Title, "New rule");
  EXPECT_EQ(d.Summary.Compliance, "not_assessed");
  EXPECT_EQ(d.Description, "");
}

TEST_F(Constraints, UpdateRefusesBeforeWriting) {
  // A reference alone is not a change. A valid title does not get through when the compliance
  // state beside it is refused, so nothing is written in part. An empty category counts as given
  // and is looked up, which fails, so it cannot be used to remove the category.
  struct Case {
    ConstraintChange in;
    std::string message;
  } cases[] = {
      {{.Ref = "AC-1"}, "nothing to change: give a title, category, description or compliance state"},
      {{.Ref = "AC-1", .Title = "  "}, "the title cannot be empty"},
      {{.Ref = "AC-1", .Title = "ok", .Compliance = "maybe"},
       "compliance must be one of not_assessed, met, violated, not \"maybe\""},
      {{.Ref = "AC-1", .Category = ""}, "unknown category \"\"; known: "},
  };
  for (const auto& c : cases) {
    try {
      UpdateConstraint(*s, ctx, c.in);
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      // Compared by its start because the list of known categories follows the last message.
      EXPECT_THAT(e.text(), ::testing::StartsWith(c.message));
    }
  }
  EXPECT_THAT(writes(), IsEmpty());

  try {
    // The values are valid here, so the request goes out, and only its answer shows that the
    // constraint does not exist.
    UpdateConstraint(*s, ctx, {.Ref = " AC-77 ", .Title = "x"});
    FAIL();
  } catch (const Error& e) {
    const NotFoundError* nf = e.find<NotFoundError>();
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(nf->Kind, "constraint");
    EXPECT_EQ(nf->Ref, " AC-77 ");  // as the caller gave it
  }
  // The path has the trimmed reference, although the error keeps the blanks. This is the only
  // write of the whole test, as the refused cases above sent none.
  EXPECT_THAT(writes(), ElementsAre("PATCH " + PP + "/constraints/AC-77 {\"title\":\"x\"}"));
}

}  // namespace
}  // namespace trevok::ops
