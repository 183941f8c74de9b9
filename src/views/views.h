// Views shared across domains: records with their JSON form. Keys come in the declared
// order; "omitted when empty" keys are left out when their value is empty or false.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/ref.h"
#include "output/output.h"

namespace trevok::ops {

using Json = nlohmann::ordered_json;

// A list as JSON: always an array, never null.
template <class T>
Json jsonList(const std::vector<T>& items) {
  Json a = Json::array();
  for (const auto& item : items) a.push_back(Json(item));
  return a;
}

// Fills a JSON value through the same key list that writes a summary's text for long
// lists (writeJSON), so that both forms keep one order and one set of omit rules.
struct JsonFields {
  Json& j;
  void text(const char* key, const std::string& v) { j[key] = v; }
  void integer(const char* key, int64_t v) { j[key] = v; }
  void boolean(const char* key, bool v) { j[key] = v; }
};

// How a test case covers a requirement.
struct CoverageRef {
  Ref ref{};
  std::string LinkType{};
};
inline void to_json(Json& j, const CoverageRef& c) {
  j = c.ref.toJSON();
  j["link_type"] = c.LinkType;
}

struct CommentView {
  std::string Author{};
  std::string CreatedAt{};
  std::string Body{};
};
inline void to_json(Json& j, const CommentView& c) {
  j = Json::object();
  j["author"] = c.Author;
  j["created_at"] = c.CreatedAt;
  j["body"] = c.Body;
}

// One link of a defect.
struct LinkView {
  std::string Type{};
  std::string ID{};
  std::string Label{};
};
inline void to_json(Json& j, const LinkView& l) {
  j = Json::object();
  j["type"] = l.Type;
  j["id"] = l.ID;
  j["label"] = l.Label;
}

struct RequirementSummary {
  std::string ID{};
  std::string Identifier{};
  std::string Kind{};
  std::string Title{};
  std::string Category{};
  std::string Status{};
  bool StatusClosed = false;
  int64_t Priority = 0;
  bool Active = false;
  bool Coarse = false;
  bool Archived = false;
  std::string Sprint{};
  std::string Estimation{};
};
void to_json(Json& j, const RequirementSummary& s);
void writeJSON(output::ObjectText& o, const RequirementSummary& s);

struct ConstraintSummary {
  std::string ID{};
  std::string Identifier{};
  std::string Title{};
  std::string Category{};
  std::string Compliance{};
  int64_t Priority = 0;
};
void to_json(Json& j, const ConstraintSummary& s);
void writeJSON(output::ObjectText& o, const ConstraintSummary& s);

struct DefectSummary {
  std::string ID{};
  std::string Identifier{};
  std::string Title{};
  std::string Criticality{};
  std::string Status{};
  bool StatusClosed = false;
  int64_t Priority = 0;
  bool Active = false;
  bool Archived = false;
  std::string Environment{};
};
void to_json(Json& j, const DefectSummary& s);
void writeJSON(output::ObjectText& o, const DefectSummary& s);

struct TestCaseSummary {
  std::string ID{};
  std::string ShortID{};
  std::string Title{};
  std::string Mode{};
  std::string TestIdentifier{};
  std::string Component{};
  std::string Capability{};
  std::string PyramidLevel{};
};
void to_json(Json& j, const TestCaseSummary& s);
void writeJSON(output::ObjectText& o, const TestCaseSummary& s);

}  // namespace trevok::ops
