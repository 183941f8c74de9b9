// JSON forms of the API records: what is sent (keys, order, omit rules) and how answers
// are read.
#include <gtest/gtest.h>

#include "base/error.h"
#include "client/records.h"

namespace trevok::client {
namespace {

using OJ = nlohmann::ordered_json;

std::string dump(const OJ& j) { return j.dump(); }

TEST(RecordJSON, WritesKeysInOrderAndLeavesOutEmptyOnes) {
  struct Case {
    std::string name;
    OJ got;
    std::string want;
  } cases[] = {
      {"requirement create, title only", RequirementCreate{.Title = "T"}, R"({"title":"T"})"},
      {"requirement create, all",
       RequirementCreate{.Kind = "task",
                         .ParentID = "p",
                         .CategoryID = "c",
                         .Title = "T",
                         .Description = "d",
                         .DefinitionOfDone = "dod",
                         .StatusID = "s",
                         .Priority = 2,
                         .CapabilityIDs = {"cap1", "cap2"}},
       R"({"kind":"task","parent_id":"p","category_id":"c","title":"T","description":"d","definition_of_done":"dod","status_id":"s","priority":2,"capability_ids":["cap1","cap2"]})"},
      {"defect create with priority 0", DefectCreate{.Title = "", .Criticality = "high"},
       R"({"title":"","criticality":"high"})"},
      {"test case create keeps execution mode", TestCaseCreate{.Title = "t"}, R"({"title":"t","execution_mode":""})"},
      {"constraint create", ConstraintCreate{.Title = "c", .ComplianceState = "met"},
       R"({"title":"c","compliance_state":"met"})"},
      {"document create", DocumentCreate{.Title = "D", .Format = "yaml", .MilestoneID = "m"},
       R"({"title":"D","format":"yaml","milestone_id":"m"})"},
      {"test run", TestRun{.Source = "go", .Results = {{"TestA", "passed", "", 0}, {"TestB", "failed", "boom", 12}}},
       R"({"source":"go","results":[{"test_identifier":"TestA","status":"passed"},{"test_identifier":"TestB","status":"failed","output":"boom","duration_ms":12}]})"},
      {"dry test run", TestRun{.Source = "junit", .Branch = "main", .DryRun = true},
       R"({"source":"junit","branch":"main","dry_run":true,"results":[]})"},
      {"document ref", DocumentRef{.Identifier = "DOC-3"}, R"({"identifier":"DOC-3"})"},
      {"linked item", LinkedItem{"i", "FR-1", "t", ""}, R"({"id":"i","identifier":"FR-1","title":"t"})"},
      {"user without token restriction", User{.ID = "u"},
       R"({"id":"u","username":"","email":"","display_name":"","is_admin":false,"status":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.got), c.want) << c.name;
}

// A patch sends exactly the fields that were set, also when set to "", false or 0.
TEST(RecordJSON, PatchesSendExactlyTheFieldsSet) {
  struct Case {
    std::string name;
    OJ got;
    std::string want;
  } cases[] = {
      {"nothing set", RequirementPatch{}, "{}"},
      {"parent cleared", RequirementPatch{.ParentID = ""}, R"({"parent_id":""})"},
      {"zero values", RequirementPatch{.IsActive = false, .Archived = false, .Priority = 0},
       R"({"is_active":false,"archived":false,"priority":0})"},
      {"all, in key order", RequirementPatch{"s", true, "p", true, 3},
       R"({"status_id":"s","is_active":true,"parent_id":"p","archived":true,"priority":3})"},
      {"defect", DefectPatch{.Archived = true, .Priority = 0}, R"({"archived":true,"priority":0})"},
      {"constraint", ConstraintPatch{.Description = ""}, R"({"description":""})"},
      {"component", ComponentWrite{.Description = ""}, R"({"description":""})"},
      {"capability", CapabilityWrite{.Name = "n", .ComponentID = ""}, R"({"name":"n","component_id":""})"},
      {"test case", TestCasePatch{.CapabilityID = ""}, R"({"capability_id":""})"},
      {"document", DocumentPatch{.Body = "", .State = "current", .SupersededByID = ""},
       R"({"body":"","state":"current","superseded_by_id":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump(c.got), c.want) << c.name;
}

TEST(RecordJSON, ReadsKnownKeysAndIgnoresTheRest) {
  auto j = nlohmann::json::parse(R"({
    "id": "r1", "identifier": "FR-12", "sequence_number": 12, "title": "Login",
    "is_active": true, "priority": null, "parent_id": null, "future_key": {"x": [1, 2]},
    "documents": [{"identifier": "DOC-1", "state": "current"}, null]
  })");
  auto r = j.get<Requirement>();
  EXPECT_EQ(r.ID, "r1");
  EXPECT_EQ(r.Identifier, "FR-12");
  EXPECT_EQ(r.SequenceNumber, 12);
  EXPECT_TRUE(r.IsActive);
  EXPECT_EQ(r.Priority, 0);
  EXPECT_EQ(r.ParentID, "");
  EXPECT_EQ(r.Description, "");
  ASSERT_EQ(r.Documents.size(), 2u);
  EXPECT_EQ(r.Documents[0].Identifier, "DOC-1");
  EXPECT_EQ(r.Documents[0].State, "current");
  EXPECT_EQ(r.Documents[1].Identifier, "");
}

TEST(RecordJSON, ReadsNestedAndFlattenedRecords) {
  auto ctc = nlohmann::json::parse(R"({"id": "tc1", "title": "T", "test_identifier": "TestX",
      "latest_result": null, "via": [{"id": "cap1", "name": "Search"}]})")
                 .get<ConstraintTestCase>();
  EXPECT_EQ(ctc.ID, "tc1");
  EXPECT_EQ(ctc.TestIdentifier, "TestX");
  EXPECT_FALSE(ctc.LatestResult.has_value());
  ASSERT_EQ(ctc.Via.size(), 1u);
  EXPECT_EQ(ctc.Via[0].Name, "Search");
  EXPECT_EQ(
      OJ(ctc).dump(),
      R"({"id":"tc1","component_id":"","capability_id":"","title":"T","description":"","execution_mode":"",)"
      R"("test_identifier":"TestX","pyramid_level_id":"","latest_result":null,"via":[{"id":"cap1","name":"Search"}]})");

  ctc =
      nlohmann::json::parse(R"({"latest_result": {"status": "failed", "campaign_id": "c"}})").get<ConstraintTestCase>();
  ASSERT_TRUE(ctc.LatestResult.has_value());
  EXPECT_EQ(ctc.LatestResult->Status, "failed");

  auto report = nlohmann::json::parse(R"({"recorded": true, "campaign": {"id": "c1", "name": "Sprint 4"},
      "summary": {"passed": 3, "failed": 1},
      "results": [{"test_identifier": "TestA", "reported": 2, "outcome": "recorded", "defect_identifier": "DF-1"}]})")
                    .get<TestRunReport>();
  EXPECT_TRUE(report.Recorded);
  ASSERT_TRUE(report.Campaign.has_value());
  EXPECT_EQ(report.Campaign->Name, "Sprint 4");
  EXPECT_EQ(report.Summary, (Counts{{"failed", 1}, {"passed", 3}}));
  ASSERT_EQ(report.Results.size(), 1u);
  EXPECT_EQ(report.Results[0].Reported, 2);
  EXPECT_EQ(report.Results[0].DefectIdentifier, "DF-1");

  // A token restricted to no product list (every product) differs from one restricted
  // to an empty list (none).
  auto user = nlohmann::json::parse(R"({"id": "u1", "token": {"scopes": ["read"], "products": null}})").get<User>();
  ASSERT_TRUE(user.Token.has_value());
  EXPECT_EQ(user.Token->Scopes, std::vector<std::string>{"read"});
  EXPECT_FALSE(user.Token->Products.has_value());
  user = nlohmann::json::parse(R"({"token": {"products": []}})").get<User>();
  ASSERT_TRUE(user.Token && user.Token->Products);
  EXPECT_TRUE(user.Token->Products->empty());
  EXPECT_FALSE(nlohmann::json::parse("{}").get<User>().Token.has_value());

  auto diff = nlohmann::json::parse(R"({"from": {"revision": 1}, "to": {"revision": 3, "body": "b"},
      "lines": [{"op": "+", "text": "x", "old": 0, "new": 4}]})")
                  .get<DocumentDiff>();
  EXPECT_EQ(diff.From.Revision, 1);
  EXPECT_EQ(diff.To.Body, "b");
  ASSERT_EQ(diff.Lines.size(), 1u);
  EXPECT_EQ(diff.Lines[0].New, 4);
}

TEST(RecordJSON, AWrongTypeIsAnErrorNamingTheKey) {
  struct Case {
    std::string json, want;
  } cases[] = {
      {R"({"id": 7})", R"(key "id": want a text, got number)"},
      {R"({"priority": 1.5})", R"(key "priority": want an integer, got number)"},
      {R"({"priority": "3"})", R"(key "priority": want an integer, got string)"},
      {R"({"is_active": "yes"})", R"(key "is_active": want a bool, got string)"},
      {R"({"documents": {}})", R"(key "documents": want a list, got object)"},
      {R"({"documents": [{"identifier": 1}]})", R"(key "documents[0].identifier": want a text, got number)"},
      {R"([1])", "want an object, got array"},
  };
  for (const auto& c : cases) {
    try {
      nlohmann::json::parse(c.json).get<Requirement>();
      ADD_FAILURE() << c.json << " was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.want) << c.json;
    }
  }
}

}  // namespace
}  // namespace trevok::client
