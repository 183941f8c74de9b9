// Input records of operations double as the tool server's input records: each describes
// its JSON keys with a type and the help text that becomes the key's schema description.
#pragma once

#include <string>
#include <vector>

namespace trevok::ops {

struct InputField {
  std::string key{};
  std::string type{};  // "string", "integer", "boolean" or "array" (of strings)
  bool required = false;
  std::string help{};
};

}  // namespace trevok::ops
