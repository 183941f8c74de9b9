// The API records as the server sends them: each answer is a projection of a stored item
// onto the record's keys, in order, with zero values for missing keys, so that the extra
// keys the store keeps (assignees, links, ...) never leak into an answer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace trevok::fake {

enum class FieldKind {
  Text,
  Int,
  Bool,
  Texts,    // list of text
  Records,  // list of records of `sub`
  Raw,      // copied as stored; left out when absent or null
};

struct Field;
using Schema = std::vector<Field>;

struct Field {
  const char* key;
  FieldKind kind;
  bool omitEmpty = false;
  const Schema* sub = nullptr;
};

// The record of a stored item as JSON text, written straight from the store: a list of
// 10,000 requirements never becomes a second JSON tree. Texts that are not valid UTF-8 get
// U+FFFD in place of the bad bytes.
void appendRecord(std::string& out, const nlohmann::json& item, const Schema& schema);
std::string recordText(const nlohmann::json& item, const Schema& schema);
// The same record as a value, for answers that add keys to it.
nlohmann::ordered_json project(const nlohmann::json& item, const Schema& schema);
void appendJsonText(std::string& out, std::string_view text);

namespace records {
extern const Schema ServerVersion, User, Product, Member, Category, Status, Sprint, Milestone, PyramidLevel,
    RuntimeEnvironment, Requirement, Constraint, Defect, DefectLink, Component, Capability, Comment, TestCase,
    CampaignResult, Campaign, Document, DocumentRef, NamedRef;
}

}  // namespace trevok::fake
