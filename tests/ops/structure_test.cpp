// Structure operations over HTTP against the fake server: the tree with its product-level
// capabilities, a capability page that skips deleted requirements, the exact bodies of the
// writes, and that nothing is written when a check or a lookup fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixture.h"
#include "ops/session.h"
#include "ops/structure.h"
#include "seed_builder.h"

namespace trevok::ops {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string PP = "/api/v1/products/p1";
// Both requirement IDs start with "r", which the log filter in the capability page test relies on
// to pick out reads of single requirements.
const std::string FR1 = "r1aaaaaa-0000-4000-8000-000000000001";
const std::string FR2 = "r2aaaaaa-0000-4000-8000-000000000002";

// cap-audit names the component comp-gone, which has no entry, and cap-search names none; these
// are the two ways to end up at product level. capabilityIds, link and comment add to what the
// builder has set up before them, so their position in the chain matters.
nlohmann::json seed() {
  return testing::Seed()
      .user("tok", "u-ann", "ann")
      .product("p1", "Ledger")
      .member("u-ann", "ann", "owner")
      .category("cat-fr", "requirement", "Functional", "FR", 1)
      .category("cat-dt", "task", "Dev task", "DT", 2)
      .category("cat-ac", "constraint", "Architecture", "AC", 3)
      .status("st-open", "requirement", "Open", 1, testing::Seed::Default)
      .status("st-new", "defect", "New", 1, testing::Seed::Default)
      .component("comp-bank", "Banking", {{"description", "Reads statements"}})
      .component("comp-web", "Web app")
      .capability("cap-import", "Statement import", "comp-bank", {{"description", "Files in"}})
      .capability("cap-audit", "Audit trail", "comp-gone")
      .capability("cap-search", "Search")
      .requirement(FR1, "FR-1", "Import statements")
      .capabilityIds({"cap-import"})
      .requirement(FR2, "FR-2", "Import twice")
      .capabilityIds({"cap-import"})
      .task("t1", "DT-1", "Write the parser", {{"category_id", "cat-dt"}})
      .constraint("ac1", "AC-1", "Integer amounts", {{"category_id", "cat-ac"}})
      .capabilityIds({"cap-import"})
      .testCase("tc1aaaaa-0000-4000-8000-000000000001", "Import a file", "manual", {{"capability_id", "cap-import"}})
      .defect("d1", "DF-1", "Umlauts break", {{"criticality", "high"}})
      .link("capability", "cap-import")
      .comment("capability", "cap-import", "u-ann", "Split it?", "2026-01-05T10:00:00Z");
}

// Each test gets its own fixture and so its own seeded server. Tests may change or delete items
// without affecting one another.
class StructureOps : public OpsTest {
 protected:
  StructureOps() : OpsTest(seed()) {}
};

TEST_F(StructureOps, TreeKeepsServerOrderAndPutsUnknownComponentsAtProductLevel) {
  // Web app keeps its empty capabilities list but has no description key, since an empty
  // description is left out. Comparing the dumped text also pins the order of the keys.
  EXPECT_EQ(
      Json(Structure(*s, ctx)).dump(),
      R"({"components":[{"id":"comp-bank","name":"Banking","description":"Reads statements",)"
      R"("capabilities":[{"id":"cap-import","name":"Statement import","description":"Files in"}]},)"
      R"({"id":"comp-web","name":"Web app","capabilities":[]}],)"
      R"("product_level_capabilities":[{"id":"cap-audit","name":"Audit trail"},{"id":"cap-search","name":"Search"}]})");
  // The whole tree takes two list requests, however many components there are.
  EXPECT_THAT(server.lines(), ElementsAre("GET " + PP + "/components", "GET " + PP + "/capabilities"));

  // Emptying the store is not enough: the session s still remembers both lists, so the empty tree
  // is read through a new session. Both keys must then be empty lists, not missing.
  server.withStore([](nlohmann::json& st) {
    st["products"][0]["components"] = nlohmann::json::array();
    st["products"][0]["capabilities"] = nlohmann::json::array();
  });
  auto fresh = session("tok");
  EXPECT_EQ(Json(Structure(*fresh, ctx)).dump(), R"({"components":[],"product_level_capabilities":[]})");
}

TEST_F(StructureOps, CapabilityPageSkipsDeletedRequirementsAndReadsInOrder) {
  // The capability still lists FR-2 among its links, but reading it answers 404, as if it had been
  // deleted in between. The page drops that item and goes on.
  server.script("GET", "/products/p1/requirements/" + FR2, {.status = 404, .body = "{}"});
  CapabilityDetail d = ShowCapability(*s, ctx, {"statement IMPORT"});
  Json j = d;
  EXPECT_EQ(j["component"], "Banking");
  // Two requirements are linked and one remains.
  EXPECT_EQ(j["requirements"].size(), 1u);
  EXPECT_EQ(j["requirements"][0]["identifier"], "FR-1");
  EXPECT_EQ(j["constraints"][0]["identifier"], "AC-1");
  EXPECT_EQ(j["test_cases"][0]["capability"], "Statement import");
  EXPECT_EQ(j["defects"][0]["identifier"], "DF-1");
  EXPECT_EQ(j["comments"][0]["body"], "Split it?");
  // The keys are collected in iteration order, so this check fails if a field moves as well as if
  // one is added or lost.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("id", "name", "description", "component", "requirements", "constraints", "test_cases",
                                "defects", "comments"));
  // Keeps the reads under the capability and those of single requirements. The lookups of names,
  // such as the component list, are filtered out because their place in the sequence is not part
  // of this check.
  std::vector<std::string> own;
  for (const auto& line : server.lines())
    if (line.find("/capabilities/cap-import") != std::string::npos || line.find("/requirements/r") != std::string::npos)
      own.push_back(line);
  // Each linked requirement is read on its own, in link order, and the 404 for the second does not
  // stop the three lists that follow.
  EXPECT_THAT(own,
              ElementsAre("GET " + PP + "/capabilities/cap-import/requirements", "GET " + PP + "/requirements/" + FR1,
                          "GET " + PP + "/requirements/" + FR2, "GET " + PP + "/capabilities/cap-import/constraints",
                          "GET " + PP + "/capabilities/cap-import/test-cases",
                          "GET " + PP + "/capabilities/cap-import/defects"));

  // A product-level capability has no component key; its lists are lists.
  EXPECT_EQ(Json(ShowCapability(*s, ctx, {"cap-search"})).dump(),
            R"({"id":"cap-search","name":"Search","requirements":[],"constraints":[],"test_cases":[],)"
            R"("defects":[],"comments":[]})");
}

TEST_F(StructureOps, WritesSendExactlyTheGivenFields) {
  // A create sends the description even when it is empty, while an update sends just the fields
  // that were set. An update to "" is therefore a change that clears the field, and a blank
  // component detaches the capability. The rows share one server and run in order, so later rows
  // and the checks after the loop see the earlier writes.
  struct Case {
    std::function<void()> op;
    std::string want;
  } cases[] = {
      {[&] { CreateComponent(*s, ctx, {.Name = "  Payments "}); },
       "POST " + PP + R"(/components {"name":"Payments","description":""})"},
      {[&] { UpdateComponent(*s, ctx, {.Ref = "banking", .Description = ""}); },
       "PATCH " + PP + R"(/components/comp-bank {"description":""})"},
      {[&] { UpdateComponent(*s, ctx, {.Ref = "comp-web", .Name = " Web "}); },
       "PATCH " + PP + R"(/components/comp-web {"name":"Web"})"},
      {[&] { CreateCapability(*s, ctx, {.Name = "Export", .Component = " Banking", .Description = "CSV"}); },
       "POST " + PP + R"(/capabilities {"name":"Export","description":"CSV","component_id":"comp-bank"})"},
      {[&] { CreateCapability(*s, ctx, {.Name = "Login"}); },
       "POST " + PP + R"(/capabilities {"name":"Login","description":""})"},
      {[&] { UpdateCapability(*s, ctx, {.Ref = "Statement import", .Component = "  "}); },
       "PATCH " + PP + R"(/capabilities/cap-import {"component_id":""})"},
      {[&] { UpdateCapability(*s, ctx, {.Ref = "Search", .Name = "Find"}); },
       "PATCH " + PP + R"(/capabilities/cap-search {"name":"Find"})"},
  };
  for (const auto& c : cases) {
    // Clearing the log makes writes() hold this row's request alone, so an extra write would fail
    // the row too.
    server.clearLog();
    c.op();
    EXPECT_THAT(writes(), ElementsAre(c.want));
  }
  // The returned views are built from fresh lists.
  EXPECT_EQ(ShowCapability(*s, ctx, {"Statement import"}).Component, "");
  // The component is found under its old name, as the earlier row changed only its description,
  // and comes back with the new one. A list remembered from before the PATCH would still say
  // Banking.
  EXPECT_EQ(UpdateComponent(*s, ctx, {.Ref = "Banking", .Name = "Bank"}).Name, "Bank");
}

TEST_F(StructureOps, DeletesNameTheItemAndForgetTheLists) {
  // The name in the result comes from the item found before the deletion, since it cannot be
  // looked up afterwards.
  Ref gone = DeleteComponent(*s, ctx, {"Banking"});
  EXPECT_EQ(Json(gone).dump(), R"({"id":"comp-bank","title":"Banking"})");
  // Its capability stays, now at product level: both lists were read again.
  EXPECT_EQ(Structure(*s, ctx).ProductLevel.front().Name, "Statement import");
  EXPECT_EQ(DeleteCapability(*s, ctx, {"Search"}).title, "Search");
  EXPECT_THAT(writes(),
              ElementsAre("DELETE " + PP + "/components/comp-bank", "DELETE " + PP + "/capabilities/cap-search"));
  // Statement import, which lost its component, and Audit trail are left. The tree was already
  // read once above, so a count of 3 here would mean that deleting a capability kept the old list.
  EXPECT_EQ(Structure(*s, ctx).ProductLevel.size(), 2u);
}

TEST_F(StructureOps, RefusalsWriteNothing) {
  // The rows cover checks of the input itself, such as a missing name, and checks that need a
  // lookup, such as an unknown component. Both must come before the first write.
  struct Case {
    std::function<void()> op;
    std::string want;
  } cases[] = {
      {[&] { CreateComponent(*s, ctx, {.Name = " "}); }, "a name is required"},
      {[&] { CreateCapability(*s, ctx, {.Name = ""}); }, "a name is required"},
      {[&] { UpdateComponent(*s, ctx, {.Ref = "Banking"}); }, "nothing to change: give a new name or description"},
      {[&] { UpdateCapability(*s, ctx, {.Ref = "Search"}); },
       "nothing to change: give a new name, component or description"},
      {[&] { UpdateCapability(*s, ctx, {.Ref = "Search", .Name = "  "}); }, "the name cannot be empty"},
      {[&] { UpdateCapability(*s, ctx, {.Ref = "Search", .Component = "Nowhere"}); },
       "no component matches \"Nowhere\""},
      {[&] { CreateCapability(*s, ctx, {.Name = "X", .Component = "Nowhere"}); }, "no component matches \"Nowhere\""},
      {[&] { LinkCapability(*s, ctx, {.Capability = "Search"}); },
       "name at least one requirement or constraint, e.g. FR-12"},
      {[&] {
         // "FR 2" lacks the dash. The valid FR-1 before it must not be linked, so the items are
         // checked as a whole before any of them is written.
         LinkCapability(*s, ctx, {.Capability = "Search", .Items = {"FR-1", "FR 2"}});
       },
       "\"FR 2\" is not an identifier like FR-12 or AC-3"},
      // The task comes second: the first item is not linked either.
      {[&] {
         // The blanks around DT-1 are trimmed, and its kind is known only once it has been read.
         // Linking item by item would have written FR-1 by then.
         LinkCapability(*s, ctx, {.Capability = "Search", .Items = {"FR-1", " DT-1 "}});
       },
       "DT-1 is a task; only requirements and constraints link to capabilities"},
      {[&] {
         // Either kind could have been meant, so the message names both. AC-1 resolves and still
         // stays unlinked.
         LinkCapability(*s, ctx, {.Capability = "Search", .Items = {"AC-1", "FR-99"}});
       },
       "no requirement or constraint matches \"FR-99\""},
      {[&] { LinkCapability(*s, ctx, {.Capability = "Nowhere", .Items = {"FR-1"}}); },
       "no capability matches \"Nowhere\""},
  };
  for (const auto& c : cases) EXPECT_EQ(failureText(c.op), c.want);
  // The text alone does not show the kind of error, so this checks that an unknown item can also
  // be recognised as a NotFoundError.
  EXPECT_TRUE(
      failure([&] { LinkCapability(*s, ctx, {.Capability = "Search", .Items = {"FR-99"}}); }).find<NotFoundError>());
  // The log was not cleared between rows, so this covers the whole table and the call above.
  EXPECT_THAT(writes(), IsEmpty());
}

TEST_F(StructureOps, LinkAndUnlinkWriteEachItemInOrder) {
  LinkCapability(*s, ctx, {.Capability = "Search", .Items = {"fr-1", "AC-1"}});
  // The identifier goes to the server as given; it answers in any letter case.
  EXPECT_THAT(server.lines(), ::testing::Contains("GET " + PP + "/requirements/fr-1"));
  // The same items are taken off again, and the returned page is read after the deletions.
  CapabilityDetail after =
      LinkCapability(*s, ctx, {.Capability = "Search", .Items = {"FR-1", "AC-1"}, .Unlink = true}).Item;
  // A requirement is linked under the capability, but a constraint is linked from its own side,
  // with the capability in the body. To unlink, the ID moves into the path. Both calls are in this
  // log, each in the order of its items.
  EXPECT_THAT(writes(),
              ElementsAre("POST " + PP + R"(/capabilities/cap-search/requirements {"requirement_id":")" + FR1 + "\"}",
                          "POST " + PP + R"(/constraints/ac1/capabilities {"capability_id":"cap-search"})",
                          "DELETE " + PP + "/capabilities/cap-search/requirements/" + FR1,
                          "DELETE " + PP + "/constraints/ac1/capabilities/cap-search"));
  // Nothing was linked to Search in the seed, so undoing both links leaves both lists empty.
  EXPECT_THAT(after.Requirements, IsEmpty());
  EXPECT_THAT(after.Constraints, IsEmpty());
}

}  // namespace
}  // namespace trevok::ops
