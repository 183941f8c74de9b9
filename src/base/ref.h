// A reference to one item, used in every view.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace trevok {

struct Ref {
  std::string id{};
  std::string identifier{};  // such as FR-12; left out of JSON when empty
  std::string title{};       // the title, or the name of a named item

  nlohmann::ordered_json toJSON() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = id;
    if (!identifier.empty()) j["identifier"] = identifier;
    j["title"] = title;
    return j;
  }
};

// Found by argument-dependent lookup wherever a Ref is converted to JSON.
inline void to_json(nlohmann::ordered_json& j, const Ref& r) { j = r.toJSON(); }

}  // namespace trevok
