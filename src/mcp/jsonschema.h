// A JSON-Schema validator for the subset the tool records use: type (one name or a list),
// properties, required, additionalProperties, items, enum; description and title are
// annotations. A schema that uses any other keyword is refused when a tool is registered,
// so no constraint is ever silently skipped.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace trevok::mcp {

using Json = nlohmann::ordered_json;

// Throws Error naming the first keyword outside the subset, or a malformed one.
void CheckSchema(const Json& schema);

// The first way value fails schema ("/limit: type: \"x\" has type \"string\", want
// \"integer\""), or nothing when it conforms.
std::optional<std::string> Validate(const Json& schema, const Json& value);

}  // namespace trevok::mcp
