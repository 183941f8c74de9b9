// Adding comments over HTTP against the fake server: how the owner is found with and
// without a type, the exact body sent, display names of authors and assignees, and that
// nothing is written before the owner is known.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "fake_server/fake_server.h"
#include "fixture.h"
#include "ops/comments.h"
#include "ops/session.h"
#include "output/output.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using fake::Scripted;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The prefix that lines() cuts out of each logged request, so expected lines can be written as
// "GET /members".
const std::string PP = "/api/v1/products/p1";
const std::string R1 = "r1aaaaaa-0000-4000-8000-000000000001";
const std::string T1 = "t1aaaaaa-0000-4000-8000-000000000001";
const std::string D1 = "d1aaaaaa-0000-4000-8000-000000000001";
const std::string TC1 = "c1aaaaaa-0000-4000-8000-000000000001";

// The three comments on R1 each have a different kind of author: a member with a username, a user
// who is not a member of p1, and an empty ID. u-nameless is a member whose username is empty. The
// product also has one item for every owner type the tests comment on.
nlohmann::json seed() {
  // Longer than eight characters, so that the shortened form "user:u-gone00" can be told apart
  // from the whole ID.
  const std::string gone = "u-gone00-0000-4000-8000-000000000000";
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .user("tok-gone", gone, "old")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .member("u-nameless", "", "developer")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Development task", "DT", 1)
      .category("cat-ac", "constraint", "Architecture", "AC", 1)
      .status("st-draft", "requirement", "Draft", 1, testing::Seed::Default)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .component("comp-bank", "Bank Import Engine")
      .component("comp-web", "Web app")
      .capability("cap-import", "Statement import", "comp-bank")
      .requirement(R1, "FR-1", "Import statements")
      .task(T1, "DT-1", "Parse entries")
      .constraint("a1aaaaaa-0000-4000-8000-000000000001", "AC-1", "Integer amounts")
      .defect(D1, "DF-1", "Umlaut stops import")
      .testCase(TC1, "CAMT sample", "automatic", {{"test_identifier", "TestImport/camt"}})
      .comment("requirement", R1, "u-ann", "First.", "2026-01-05T09:00:00Z")
      .comment("requirement", R1, gone, "Second.", "2026-01-06T09:00:00Z")
      .comment("requirement", R1, "", "Third.", "2026-01-07T09:00:00Z");
}

class CommentOps : public OpsTest {
 protected:
  CommentOps() : OpsTest(seed()) {}
  // Turns "GET /api/v1/products/p1/members" into "GET /members" and keeps the order of the log. A
  // line without the prefix is returned whole, so a request outside the product still shows up in
  // a comparison.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto l : server.lines()) {
      auto at = l.find(PP);
      out.push_back(at == std::string::npos ? l : l.substr(0, at) + l.substr(at + PP.size()));
    }
    return out;
  }
  // Picks everything that is not a GET, not just POST, so an empty result means that no write of
  // another method was sent either.
  std::vector<std::string> posts() {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.method != "GET") out.push_back(r.body);
    return out;
  }
};

TEST_F(CommentOps, AnIdentifierWithoutTypeIsTriedAsRequirementConstraintThenDefect) {
  // The blanks around DF-1 must be gone from the request paths, while those at the start of the
  // body and its final line break must be sent unchanged.
  CommentResult r = AddComment(*s, ctx, {" DF-1 ", "", "  Seen again\nwith details.\n"});
  // Each miss leads to the next kind of owner, and the comment is posted only after the defect is
  // found. Tasks have no request of their own here. The members are read after the write, to turn
  // the author's ID into a name.
  EXPECT_THAT(lines(), ElementsAre("GET /requirements/DF-1", "GET /constraints/DF-1", "GET /defects/DF-1",
                                   "POST /comments", "GET /members"));
  // In the raw literal \n is a backslash and an n, which is the JSON escape, so this compares the
  // exact text sent, including the order of the keys.
  EXPECT_THAT(posts(), ElementsAre(R"({"owner_type":"defect","owner_id":")" + D1 +
                                   R"(","body":"  Seen again\nwith details.\n"})"));
  EXPECT_EQ(output::ToJSON(Json(r)), R"({
  "owner_type": "defect",
  "owner": {
    "id": "d1aaaaaa-0000-4000-8000-000000000001",
    "identifier": "DF-1",
    "title": "Umlaut stops import"
  },
  "comment": {
    "author": "ann",
    "created_at": "2026-02-01T00:00:00Z",
    "body": "  Seen again\nwith details.\n"
  }
}
)");
}

TEST_F(CommentOps, OwnersByTypeAndByIdentifier) {
  struct Case {
    std::string ref, type, ownerType, ownerID, title;
  };
  // Identifiers, types and the titles of capabilities and components match in any letter case, and
  // blanks around a type are dropped. "test" is accepted for test_case, and a reference may be the
  // first eight characters of an ID, as "c1aaaaaa" is for TC1.
  std::vector<Case> cases{
      {"DT-1", "", "task", T1, "Parse entries"},  // an identifier that is a task gives the owner type task
      {"FR-1", "", "requirement", R1, "Import statements"},
      {"ac-1", "", "constraint", "a1aaaaaa-0000-4000-8000-000000000001", "Integer amounts"},
      {"FR-1", "REQUIREMENT", "requirement", R1, "Import statements"},
      {"c1aaaaaa", " Test_Case ", "test_case", TC1, "CAMT sample"},
      {"TestImport/camt", "test", "test_case", TC1, "CAMT sample"},
      {"d1aaaaaa", "defect", "defect", D1, "Umlaut stops import"},
      {"statement IMPORT", "capability", "capability", "cap-import", "Statement import"},
      {"bank import engine", "component", "component", "comp-bank", "Bank Import Engine"},
  };
  for (const auto& c : cases) {
    // Without this, posts() would also return the bodies of the earlier cases and ElementsAre
    // would fail from the second case on.
    server.clearLog();
    CommentResult r = AddComment(*s, ctx, {c.ref, c.type, "Noted."});
    EXPECT_EQ(r.OwnerType, c.ownerType) << c.ref;
    EXPECT_EQ(r.Owner.id, c.ownerID) << c.ref;
    EXPECT_EQ(r.Owner.title, c.title) << c.ref;
    EXPECT_THAT(posts(), ElementsAre(R"({"owner_type":")" + c.ownerType + R"(","owner_id":")" + c.ownerID +
                                     R"(","body":"Noted."})"))
        << c.ref;
  }
}

TEST_F(CommentOps, RefusalsWriteNothing) {
  struct Case {
    std::string ref, type, body, message;
  };
  // "XY-9" has the form of an identifier and is looked up, whereas "Web app" does not and needs a
  // type. Test identifiers are compared with their letter case, so "testimport/camt" misses
  // TestImport/camt, and a title must match as a whole, so "Web" does not find "Web app".
  std::vector<Case> cases{
      {" ", "", "x", "a reference to the commented item is required"},
      {"FR-1", "", " \n\t\n", "the comment body is empty"},
      {"FR-1", "document", "x",
       "cannot comment on \"document\"; types: requirement, task, constraint, defect, test_case, capability, "
       "component"},
      {"Web app", "", "x",
       "\"Web app\" is not an identifier like FR-12; pass a type (requirement, task, constraint, defect, test_case, "
       "capability, component)"},
      {"XY-9", "", "x", "no requirement, task, constraint or defect matches \"XY-9\""},
      {"FR-1", "task", "x", "no task matches \"FR-1\""},
      {"FR-1", "constraint", "x", "no requirement, task or constraint matches \"FR-1\""},
      {"testimport/camt", "test_case", "x", "no test case matches \"testimport/camt\""},
      {"Web", "component", "x", "no component matches \"Web\""},
  };
  for (const auto& c : cases) {
    Error e = failure([&] { AddComment(*s, ctx, {c.ref, c.type, c.body}); });
    EXPECT_EQ(e.text(), c.message) << c.ref << " " << c.type;
  }
  // The log is not cleared between the cases, so this one check covers all of them.
  EXPECT_THAT(posts(), IsEmpty());
  // Callers can tell a missing owner from other failures by the error's type, not just by its
  // text.
  EXPECT_NE(failure([&] { AddComment(*s, ctx, {"XY-9", "", "x"}); }).find<NotFoundError>(), nullptr);
}

TEST_F(CommentOps, AFailureOtherThanNotFoundStopsTheSearch) {
  // DF-1 exists as a defect, so a search that went on past the 403 would succeed. The requirement
  // lookup is not scripted and misses as usual, which brings the search to the constraint.
  Scripted forbidden;
  forbidden.status = 403;
  forbidden.body = R"({"error": {"code": "forbidden", "message": "no access"}})";
  server.script("GET", "/products/p1/constraints/*", forbidden);
  Error e = failure([&] { AddComment(*s, ctx, {"DF-1", "", "x"}); });
  ASSERT_NE(e.find<APIError>(), nullptr);
  EXPECT_EQ(e.find<APIError>()->StatusCode, 403);
  // No "GET /defects/DF-1" and no POST may follow the refused request.
  EXPECT_THAT(lines(), ElementsAre("GET /requirements/DF-1", "GET /constraints/DF-1"));
}

TEST_F(CommentOps, DisplayNamesOfAuthorsAndAssignees) {
  auto list = s->comments(ctx, "requirement", R1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Author, "ann");
  EXPECT_EQ(list[1].Author, "user:u-gone00");
  EXPECT_EQ(list[2].Author, "deleted user");
  // One read of the members serves all three authors.
  EXPECT_THAT(lines(), ElementsAre("GET /comments?owner_id=" + R1 + "&owner_type=requirement", "GET /members"));

  // A member without a username is not in the map either.
  auto names = s->assignees(ctx, [] {
    // One assignment for each outcome: a known member, no user at all, a member without a
    // username, and an ID shorter than eight characters.
    return std::vector<client::Assignment>{{"u-ann"}, {""}, {"u-nameless"}, {"abc"}};
  });
  // The names keep the order of the assignments. An empty ID gives an empty name here, not
  // "deleted user" as for a comment's author. "u-nameless" is cut to its first eight characters,
  // while "abc" stays whole.
  EXPECT_THAT(names, ElementsAre("ann", "", "user:u-namele", "user:abc"));

  // The author of a new comment by a former member.
  auto former = session("tok-gone");
  // This user has the username "old" but is not a member of p1, so the result shows the shortened
  // ID instead.
  EXPECT_EQ(AddComment(*former, ctx, {"FR-1", "", "Late note."}).Comment.Author, "user:u-gone00");
}

}  // namespace
}  // namespace trevok::ops
