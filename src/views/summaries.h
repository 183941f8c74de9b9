// Views: what operations return and renderers show, with their JSON forms. This file holds
// the summaries and small views every domain shares. Keys come in the declared order;
// "omitted when empty" keys are left out when their value is empty or false. Header-only,
// so that renderers use the views without linking the operations.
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

struct ConstraintSummary {
  std::string ID{};
  std::string Identifier{};
  std::string Title{};
  std::string Category{};
  std::string Compliance{};
  int64_t Priority = 0;
};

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

// The keys of each summary in order, with their omit rules; one list writes both the JSON
// value and the text of long lists (writeJSON).
template <class F>
void summaryFields(const RequirementSummary& s, F& f) {
  f.text("id", s.ID);
  f.text("identifier", s.Identifier);
  f.text("kind", s.Kind);
  f.text("title", s.Title);
  f.text("category", s.Category);
  f.text("status", s.Status);
  f.boolean("status_closed", s.StatusClosed);
  f.integer("priority", s.Priority);
  f.boolean("active", s.Active);
  f.boolean("coarse", s.Coarse);
  if (s.Archived) f.boolean("archived", true);
  if (!s.Sprint.empty()) f.text("sprint", s.Sprint);
  if (!s.Estimation.empty()) f.text("estimation", s.Estimation);
}

template <class F>
void summaryFields(const ConstraintSummary& s, F& f) {
  f.text("id", s.ID);
  f.text("identifier", s.Identifier);
  f.text("title", s.Title);
  f.text("category", s.Category);
  f.text("compliance", s.Compliance);
  f.integer("priority", s.Priority);
}

template <class F>
void summaryFields(const DefectSummary& s, F& f) {
  f.text("id", s.ID);
  f.text("identifier", s.Identifier);
  f.text("title", s.Title);
  f.text("criticality", s.Criticality);
  f.text("status", s.Status);
  f.boolean("status_closed", s.StatusClosed);
  f.integer("priority", s.Priority);
  f.boolean("active", s.Active);
  if (s.Archived) f.boolean("archived", true);
  if (!s.Environment.empty()) f.text("environment", s.Environment);
}

template <class F>
void summaryFields(const TestCaseSummary& s, F& f) {
  f.text("id", s.ID);
  f.text("short_id", s.ShortID);
  f.text("title", s.Title);
  f.text("mode", s.Mode);
  if (!s.TestIdentifier.empty()) f.text("test_identifier", s.TestIdentifier);
  if (!s.Component.empty()) f.text("component", s.Component);
  if (!s.Capability.empty()) f.text("capability", s.Capability);
  if (!s.PyramidLevel.empty()) f.text("pyramid_level", s.PyramidLevel);
}

template <class T>
requires requires(const T& s, JsonFields& f) { summaryFields(s, f); }
void to_json(Json& j, const T& s) {
  j = Json::object();
  JsonFields f{j};
  summaryFields(s, f);
}

template <class T>
requires requires(const T& s, output::ObjectText& o) { summaryFields(s, o); }
void writeJSON(output::ObjectText& o, const T& s) { summaryFields(s, o); }

}  // namespace trevok::ops
