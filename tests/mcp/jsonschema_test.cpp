// The schema validator on the keywords the tool records use.
#include <gtest/gtest.h>

#include "base/error.h"
#include "mcp/jsonschema.h"

namespace trevok::mcp {
namespace {

TEST(Validate, TheSubsetOfKeywords) {
  // An error starts with the place of the bad value, "root" or a JSON Pointer such as /list/1,
  // followed by the keyword that failed and the details. A slash inside a key is written ~1, so
  // the key "a/b" gives /a~1b.
  struct Case {
    const char* schema;
    const char* value;
    const char* error;  // nullptr: valid
  } cases[] = {
      {R"({"type": "integer"})", "3", nullptr},
      {R"({"type": "integer"})", "3.0", nullptr},  // a number with no fraction is an integer
      {R"({"type": "integer"})", "3.5", "root: type: 3.5 has type \"number\", want \"integer\""},
      {R"({"type": "integer"})", "\"3\"", "root: type: \"3\" has type \"string\", want \"integer\""},
      {R"({"type": "number"})", "3", nullptr},
      {R"({"type": "boolean"})", "0", "root: type: 0 has type \"integer\", want \"boolean\""},
      {R"({"type": ["string", "null"]})", "null", nullptr},
      {R"({"type": ["string", "null"]})", "false",
       "root: type: false has type \"boolean\", want one of \"string\", \"null\""},
      {R"({"type": "array", "items": {"type": "string"}})", "[\"a\", \"b\"]", nullptr},
      {R"({"type": "array", "items": {"type": "string"}})", "[\"a\", 2]",
       "/1: type: 2 has type \"integer\", want \"string\""},
      {R"({"type": "object", "required": ["a", "b"]})", "{\"b\": 1}", "root: required: missing properties: \"a\""},
      {R"({"type": "object", "required": ["a"]})", "{\"a\": null}", nullptr},  // present, even if null
      {R"({"type": "object", "properties": {"a/b": {"type": "string"}}})", "{\"a/b\": 1}",
       "/a~1b: type: 1 has type \"integer\", want \"string\""},
      {R"({"type": "object", "additionalProperties": false, "properties": {"a": {}}})", "{\"a\": 1, \"z\": 2}",
       "root: additionalProperties: unexpected property \"z\""},
      {R"({"type": "object", "additionalProperties": {"type": "integer"}})", "{\"z\": \"x\"}",
       "/z: type: \"x\" has type \"string\", want \"integer\""},
      {R"({"properties": {"a": {"type": "string"}}})", "[1]", nullptr},  // properties apply to objects only
      {R"({"enum": ["open", "closed", 1]})", "1.0", nullptr},
      {R"({"enum": ["open", "closed"]})", "\"shut\"", "root: enum: \"shut\" is not one of [\"open\",\"closed\"]"},
      {R"({"type": "object", "properties": {"list": {"type": ["array", "null"], "items": {"type": "integer"}}}})",
       "{\"list\": [1, [2]]}", "/list/1: type: [2] has type \"array\", want \"integer\""},
      {"true", "{}", nullptr},
      {"false", "{}", "root: not allowed"},
  };
  for (const auto& c : cases) {
    Json schema = Json::parse(c.schema);
    // Each schema here must also pass the check made at registration, so that what CheckSchema
    // accepts and what Validate enforces stay in step.
    EXPECT_NO_THROW(CheckSchema(schema)) << c.schema;
    // An empty optional means that the value is valid.
    auto err = Validate(schema, Json::parse(c.value));
    if (c.error) {
      // value_or keeps a wrongly accepted value from dereferencing an empty optional; the failure
      // then shows "(valid)".
      EXPECT_EQ(err.value_or("(valid)"), c.error) << c.schema << " " << c.value;
    } else {
      // Dereferencing err is fine here because the message is built only if the expectation fails,
      // which means err is set.
      EXPECT_FALSE(err) << c.schema << " " << c.value << ": " << *err;
    }
  }
}

TEST(CheckSchema, RefusesWhatItCannotEnforce) {
  // The bad parts also sit inside properties and items, so the check has to descend into nested
  // schemas. A keyword that was ignored, such as pattern, would let values through that the schema
  // claims to refuse. The last entry is a JSON string, which is no schema at all.
  const char* refused[] = {
      R"({"type": "object", "properties": {"a": {"type": "string", "pattern": "^x"}}})",
      R"({"oneOf": [{"type": "string"}]})",
      R"({"type": "text"})",
      R"({"type": "array", "items": {"format": "date"}})",
      R"({"required": "a"})",
      R"("object")",
  };
  for (const char* s : refused) EXPECT_THROW(CheckSchema(Json::parse(s)), Error) << s;
}

}  // namespace
}  // namespace trevok::mcp
