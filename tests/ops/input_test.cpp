// The JSON decoding, encoding and schema every input record derives from its field list.
#include <gtest/gtest.h>

#include "base/error.h"
#include "ops/comments.h"
#include "ops/constraints.h"
#include "ops/defects.h"
#include "ops/input.h"
#include "ops/requirements.h"

namespace trevok::ops {
namespace {

// One field of every supported type, required and optional.
struct Sample {
  std::string Name{};
  std::string Note{};
  bool Flag = false;
  int64_t Count = 0;
  std::vector<std::string> Tags{};
  // Both optionals tell "not given" from "given but empty". The plain fields above can't: their
  // zero value counts as unset when they are listed as Optional.
  std::optional<std::string> Label{};
  std::optional<int64_t> Rank{};
  std::string Hidden{};  // not in the list: never serialised
  template <class R, class F>
  static void fields(R& r, F& f) {
    // The order of these calls is the order of the keys in the encoded JSON and in the schema, and
    // both are compared as exact text below.
    f("name", r.Name, Required, "the name");
    f("note", r.Note, Optional, "a note");
    f("flag", r.Flag, Optional, "a flag");
    f("count", r.Count, Required, "a count");
    f("tags", r.Tags, Optional, "some tags");
    f("label", r.Label, Optional, "a label; empty clears it");
    f("rank", r.Rank, Optional, "a rank");
  }
};

// Returns the text of the Error that decoding throws. Other exception types pass through, so a
// typo in a test's JSON shows up as a parse failure and not as a wrong message.
std::string decodeError(const std::string& text) {
  try {
    decodeInput<Sample>(Json::parse(text));
  } catch (const Error& e) {
    return e.text();
  }
  return "(no error)";
}

TEST(Input, EncodesInListedOrderAndDecodesBack) {
  Sample full{
      .Name = "n", .Note = "x", .Flag = true, .Count = -4, .Tags = {"a", "b"}, .Label = "", .Rank = 0, .Hidden = "h"};
  Json j = encodeInput(full);
  // An optional that holds "" or 0 is written: that is how a change clears a value.
  EXPECT_EQ(j.dump(), R"({"name":"n","note":"x","flag":true,"count":-4,"tags":["a","b"],"label":"","rank":0})");
  Sample back = decodeInput<Sample>(j);
  EXPECT_EQ(back.Name, "n");
  EXPECT_EQ(back.Note, "x");
  EXPECT_TRUE(back.Flag);
  EXPECT_EQ(back.Count, -4);
  EXPECT_EQ(back.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(back.Label, std::optional<std::string>(""));
  EXPECT_EQ(back.Rank, std::optional<int64_t>(0));
  // Hidden went in as "h" but has no entry in fields(), so the decoded record keeps the default.
  EXPECT_EQ(back.Hidden, "");
}

TEST(Input, EncodingLeavesOutUnsetOptionalKeysButNeverRequiredOnes) {
  // Name and Count are Required and are written even as "" and 0. Note, Flag and Tags hold zero
  // values and Label and Rank are unset, so all five are skipped.
  EXPECT_EQ(encodeInput(Sample{}).dump(), R"({"name":"","count":0})");
}

TEST(Input, MissingNullAndUnknownKeys) {
  // Null stands for a missing optional key; unknown keys are ignored.
  Sample s = decodeInput<Sample>(Json::parse(
      R"({"name":"n","count":1,"note":null,"flag":null,"tags":null,"label":null,"rank":null,"extra":[1]})"));
  EXPECT_EQ(s.Note, "");
  EXPECT_FALSE(s.Flag);
  EXPECT_TRUE(s.Tags.empty());
  EXPECT_FALSE(s.Label.has_value());
  EXPECT_FALSE(s.Rank.has_value());
}

TEST(Input, DecodingErrorsNameTheKey) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A null for a required key reads as a missing key. 9223372036854775808 is 2^63, one above the
  // largest int64_t, and gets the range message instead of wrapping to a negative count.
  const Case cases[] = {
      {R"({"count":1})", R"(key "name" is required)"},
      {R"({"name":null,"count":1})", R"(key "name" is required)"},
      {R"({"name":"n"})", R"(key "count" is required)"},
      {R"({"name":7,"count":1})", R"(key "name": want a text, got number)"},
      {R"({"name":"n","count":1,"flag":"yes"})", R"(key "flag": want a bool, got string)"},
      {R"({"name":"n","count":1.5})", R"(key "count": want an integer, got number)"},
      {R"({"name":"n","count":"1"})", R"(key "count": want an integer, got string)"},
      {R"({"name":"n","count":9223372036854775808})", R"(key "count": want an integer, got a number out of range)"},
      {R"({"name":"n","count":1,"tags":"a"})", R"(key "tags": want a list of texts, got string)"},
      {R"({"name":"n","count":1,"tags":["a",null]})", R"(key "tags": want a list of texts, got null)"},
      {R"({"name":"n","count":1,"label":false})", R"(key "label": want a text, got boolean)"},
      {R"({"name":"n","count":1,"rank":"2"})", R"(key "rank": want an integer, got string)"},
      {R"(["name"])", "want an object, got array"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError(c.json), c.message) << c.json;
  // 2^63 - 1 is the largest value that fits, so the limit itself is accepted.
  EXPECT_EQ(decodeError(R"({"name":"n","count":9223372036854775807})"), "(no error)");
  // An integral number written with a fraction part is an integer, as in JSON Schema.
  EXPECT_EQ(decodeInput<Sample>(Json::parse(R"({"name":"n","count":2.0,"rank":-3.0})")).Count, 2);
  EXPECT_EQ(decodeInput<Sample>(Json::parse(R"({"name":"n","count":2.0,"rank":-3.0})")).Rank, -3);
  // 1e19 is a whole number above the int64_t limit of about 9.22e18, so it fails on range, while
  // 1.5 above fails on not being an integer.
  EXPECT_EQ(decodeError(R"({"name":"n","count":1e19})"), R"(key "count": want an integer, got a number out of range)");
}

TEST(Input, SchemaListsTypedDescribedPropertiesAndRequiredKeys) {
  // The list and the two optionals also allow null in the schema; the plain optional fields don't,
  // although decoding accepts null for them too. Likewise additionalProperties is false here while
  // decoding ignores unknown keys.
  EXPECT_EQ(inputSchema<Sample>().dump(),
            R"({"type":"object","properties":{)"
            R"("name":{"type":"string","description":"the name"},)"
            R"("note":{"type":"string","description":"a note"},)"
            R"("flag":{"type":"boolean","description":"a flag"},)"
            R"("count":{"type":"integer","description":"a count"},)"
            R"("tags":{"type":["array","null"],"items":{"type":"string"},"description":"some tags"},)"
            R"("label":{"type":["string","null"],"description":"a label; empty clears it"},)"
            R"("rank":{"type":["integer","null"],"description":"a rank"}},)"
            R"("required":["name","count"],"additionalProperties":false})");
}

// Every operation's input record: keys listed once, each described, and its required keys
// enough to decode.
template <class T>
class EveryInput : public ::testing::Test {};
using Inputs =
    ::testing::Types<RequirementQuery, RequirementRef, NewBacklogItem, BacklogItemChange, BacklogItemDeletion,
                     StatusChange, ArchiveChange, ConstraintQuery, ConstraintRef, NewConstraint, ConstraintChange,
                     DefectQuery, DefectRef, NewDefect, DefectChange, DefectLinks, NewComment>;
TYPED_TEST_SUITE(EveryInput, Inputs);

// A visitor for fields() that records each key and ignores the value, the need and the
// description. It keeps duplicates, which a JSON object can't.
struct KeyCounter {
  std::vector<std::string> keys;
  template <class T>
  void operator()(const char* key, const T&, Need, const char*) {
    keys.push_back(key);
  }
};

TYPED_TEST(EveryInput, KeysAreUniqueDescribedAndRoundTrip) {
  KeyCounter counter;
  // The record is const, so fields() must also compile for a read-only R, as encoding a const
  // record requires.
  const TypeParam sample{};
  TypeParam::fields(sample, counter);
  Json schema = inputSchema<TypeParam>();
  // A repeated key collapses into one property: three listed keys with two alike would give 2 here
  // against 3 in the counter.
  EXPECT_EQ(schema["properties"].size(), counter.keys.size()) << "a key is listed twice";
  const Json& properties = schema["properties"];
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    const Json& description = it.value()["description"];
    EXPECT_TRUE(description.is_string() && description != "") << it.key();
  }
  // The zero record encodes to its required keys, which decode back to the same JSON.
  Json zero = encodeInput(sample);
  // Equal sizes mean that no optional field is written from its default. A record without required
  // keys, such as RequirementQuery, gives 0 on both sides.
  EXPECT_EQ(zero.size(), schema["required"].size());
  EXPECT_EQ(encodeInput(decodeInput<TypeParam>(zero)), zero);
}

}  // namespace
}  // namespace trevok::ops
