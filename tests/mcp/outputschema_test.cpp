// Output schemas derived from the views: what they require, allow and refuse, and that
// real values of every view shape pass while broken ones fail.
#include <gtest/gtest.h>

#include "mcp/outputschema.h"
#include "views/constraints.h"
#include "views/context.h"
#include "views/defects.h"
#include "views/documents.h"
#include "views/requirements.h"
#include "views/structure.h"
#include "views/testcases.h"

namespace trevok::mcp {
namespace {

// Size stands for an optional member whose key is left out when it is empty, unlike Maybe in
// Outer, which is written as null.
struct Inner {
  std::string Name{};
  std::optional<int64_t> Size{};
};
// Defines the JSON form that the derived schema has to follow: "name" is written in all cases and
// so is required, "size" only when set and so is not.
inline void to_json(Json& j, const Inner& i) {
  j = Json::object();
  j["name"] = i.Name;
  if (i.Size) j["size"] = *i.Size;
}

struct Outer {
  std::string Title{};
  std::string Note{};  // left out when empty
  bool Flag = false;
  std::vector<Inner> List{};
  std::optional<Inner> Maybe{};  // null when absent
  std::map<std::string, int64_t> Counts{};
  std::vector<std::string> Tags{};
};
inline void to_json(Json& j, const Outer& o) {
  j = Json::object();
  j["title"] = o.Title;
  if (!o.Note.empty()) j["note"] = o.Note;
  j["flag"] = o.Flag;
  j["list"] = o.List;
  // Both branches are made Json because the conditional operator needs one common type.
  j["maybe"] = o.Maybe ? Json(*o.Maybe) : Json(nullptr);
  // Starting from an object makes an empty map come out as {}; a default Json would be null, which
  // the schema refuses for counts.
  Json counts = Json::object();
  for (const auto& [k, v] : o.Counts) counts[k] = v;
  j["counts"] = counts;
  j["tags"] = o.Tags;
}

TEST(OutputSchema, FollowsTheJSONFormOfTheMembers) {
  EXPECT_EQ(reflect::memberCount<Outer>(), 7u);
  // The aggregate initializers of this type below list 13 values in member order, so a new member
  // shows up here first.
  EXPECT_EQ(reflect::memberCount<ops::RequirementSummary>(), 13u);
  Json inner =
      Json::parse(R"({"type": "object", "properties": {"name": {"type": "string"}, "size": {"type": "integer"}},
                              "required": ["name"], "additionalProperties": false})");
  // The two nulls are placeholders, filled below with the schema of Inner.
  Json want = Json::parse(R"({"type": "object", "properties": {
      "title": {"type": "string"}, "note": {"type": "string"}, "flag": {"type": "boolean"},
      "list": {"type": "array", "items": null}, "maybe": null,
      "counts": {"type": "object", "additionalProperties": {"type": "integer"}},
      "tags": {"type": "array", "items": {"type": "string"}}},
    "required": ["title", "flag", "list", "maybe", "counts", "tags"], "additionalProperties": false})");
  want["properties"]["list"]["items"] = inner;
  want["properties"]["maybe"] = inner;
  // The key is written even without a value, so it stays in "required" and its type allows null
  // instead.
  want["properties"]["maybe"]["type"] = Json::array({"object", "null"});
  EXPECT_EQ(OutputSchema<Outer>(), want);
}

TEST(OutputSchema, ValuesOfTheViewsPassAndBrokenOnesFail) {
  ops::RequirementDetail req;
  // The values are matched to the members by position alone; changing the member order would
  // change their meaning here.
  req.Summary = {"id-1", "FR-1", "requirement", "Import", "Functional", "Ready", false, 0, true, false, false, "", ""};
  req.Children.push_back({"id-2", "DT-1", "task", "Parse", "Dev", "Done", true, 2, false, false, true, "S14", "3"});
  req.Parent = trevok::Ref{"id-0", "", "Top"};
  Json schema = OutputSchema<ops::RequirementDetail>();
  Json good = req;
  EXPECT_FALSE(Validate(schema, good));
  // The second text of the Ref is empty in this value, and its key is not among the required ones.
  EXPECT_EQ(schema["properties"]["parent"]["required"], Json::array({"id", "title"}));

  // Each change breaks one rule of the schema in a value that is otherwise good; what names the
  // rule when the test fails.
  struct Broken {
    const char* what;
    std::function<void(Json&)> change;
  } broken[] = {
      {"a list as null", [](Json& j) { j["children"] = nullptr; }},
      {"a key no member writes", [](Json& j) { j["extra"] = 1; }},
      {"a required key left out", [](Json& j) { j.erase("description"); }},
      {"a nested required key left out", [](Json& j) { j["children"][0].erase("status"); }},
      {"a text as a number", [](Json& j) { j["parent"]["title"] = 5; }},
      {"an integer as a fraction", [](Json& j) { j["priority"] = 1.5; }},
  };
  for (const auto& b : broken) {
    // A fresh copy for each case, so that an earlier break cannot be the reason a later one is
    // refused.
    Json j = good;
    b.change(j);
    EXPECT_TRUE(Validate(schema, j)) << b.what;
  }

  // Covers the view both without a campaign and, further down, with one that has counts and an
  // attention entry.
  ops::CampaignStatusView none{std::nullopt, "no testing campaign is active"};
  ops::CampaignView c{"c1", "Beta", "active", "", "", "failing", 3, {{"passed", 2}, {"failed", 1}}, {}};
  c.Attention.push_back({"Beta", "active", trevok::Ref{"t1", "", "Case"}, "TestX", "", "failed", "", "", ""});
  ops::CampaignStatusView some{c, ""};
  Json campaign = OutputSchema<ops::CampaignStatusView>();
  EXPECT_FALSE(Validate(campaign, Json(none)));
  EXPECT_FALSE(Validate(campaign, Json(some)));
  Json wrongCount = Json(some);
  // The values of a map are checked as well: a count given as text is refused.
  wrongCount["campaign"]["counts"]["passed"] = "2";
  EXPECT_TRUE(Validate(campaign, wrongCount));

  ops::ArchiveResult archived{std::nullopt, ops::DefectDetail{}};
  EXPECT_FALSE(Validate(OutputSchema<ops::ArchiveResult>(), Json(archived)));
  // A view with nothing filled in must pass too, which means its empty lists may not be written as
  // null.
  EXPECT_FALSE(Validate(OutputSchema<ops::ContextView>(), Json(ops::ContextView{})));
  EXPECT_FALSE(
      Validate(OutputSchema<ops::SpecificationView>(), Json(ops::SpecificationView{"p", true, true, 3, "ab"})));
  ops::ConstraintDetail constraint;
  // Reaches a list inside an element of a list, so the nested schemas are put to use.
  constraint.TestCases.push_back({ops::TestCaseSummary{"t", "t", "T", "automatic"}, "passed", "", {"Sign-in"}});
  EXPECT_FALSE(Validate(OutputSchema<ops::ConstraintDetail>(), Json(constraint)));
}

}  // namespace
}  // namespace trevok::mcp
