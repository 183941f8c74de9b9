// The views of the product's structure: the component -> capability tree and one
// capability with everything traced to it.
#pragma once

#include <string>
#include <vector>

#include "views/summaries.h"

namespace trevok::ops {

struct CapabilityView {
  std::string ID{};
  std::string Name{};
  std::string Description{};
};
inline void capabilityFields(Json& j, const CapabilityView& c) {
  j["id"] = c.ID;
  j["name"] = c.Name;
  if (!c.Description.empty()) j["description"] = c.Description;
}
inline void to_json(Json& j, const CapabilityView& c) {
  j = Json::object();
  capabilityFields(j, c);
}

struct ComponentView {
  std::string ID{};
  std::string Name{};
  std::string Description{};
  std::vector<CapabilityView> Capabilities{};
};
inline void to_json(Json& j, const ComponentView& c) {
  j = Json::object();
  j["id"] = c.ID;
  j["name"] = c.Name;
  if (!c.Description.empty()) j["description"] = c.Description;
  j["capabilities"] = jsonList(c.Capabilities);
}

// Every component with its capabilities, then the capabilities of no known component.
struct StructureView {
  std::vector<ComponentView> Components{};
  std::vector<CapabilityView> ProductLevel{};
};
inline void to_json(Json& j, const StructureView& s) {
  j = Json::object();
  j["components"] = jsonList(s.Components);
  j["product_level_capabilities"] = jsonList(s.ProductLevel);
}

struct CapabilityDetail {
  CapabilityView Capability{};
  std::string Component{};  // the component's name; empty at product level
  std::vector<RequirementSummary> Requirements{};
  std::vector<ConstraintSummary> Constraints{};
  std::vector<TestCaseSummary> TestCases{};
  std::vector<DefectSummary> Defects{};
  std::vector<CommentView> Comments{};
};
inline void to_json(Json& j, const CapabilityDetail& d) {
  j = Json::object();
  capabilityFields(j, d.Capability);
  if (!d.Component.empty()) j["component"] = d.Component;
  j["requirements"] = jsonList(d.Requirements);
  j["constraints"] = jsonList(d.Constraints);
  j["test_cases"] = jsonList(d.TestCases);
  j["defects"] = jsonList(d.Defects);
  j["comments"] = jsonList(d.Comments);
}

}  // namespace trevok::ops
