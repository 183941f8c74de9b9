#include "fake_server/records.h"

namespace trevok::fake {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

constexpr auto T = FieldKind::Text;
constexpr auto I = FieldKind::Int;
constexpr auto B = FieldKind::Bool;

ojson zeroOrValue(const json& item, const Field& f) {
  const json* v = nullptr;
  if (item.is_object()) {
    auto it = item.find(f.key);
    if (it != item.end()) v = &*it;
  }
  switch (f.kind) {
    case FieldKind::Text:
      return v && v->is_string() ? ojson(v->get<std::string>()) : ojson("");
    case FieldKind::Int:
      if (v && v->is_number_integer()) return v->get<long long>();
      if (v && v->is_number_float()) return static_cast<long long>(v->get<double>());
      return 0;
    case FieldKind::Bool:
      return v && v->is_boolean() ? v->get<bool>() : false;
    case FieldKind::Texts: {
      ojson out = ojson::array();
      if (v && v->is_array())
        for (const auto& e : *v)
          if (e.is_string()) out.push_back(e.get<std::string>());
      return out;
    }
    case FieldKind::Records: {
      ojson out = ojson::array();
      if (v && v->is_array())
        for (const auto& e : *v) out.push_back(project(e, *f.sub));
      return out;
    }
    case FieldKind::Raw:
      return v ? ojson(*v) : ojson();
  }
  return ojson();
}

bool isEmpty(const ojson& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (v.is_array() && v.empty()) || (v.is_boolean() && !v.get<bool>()) ||
         (v.is_number_integer() && v.get<long long>() == 0);
}

}  // namespace

ojson project(const json& item, const Schema& schema) {
  ojson out = ojson::object();
  for (const auto& f : schema) {
    ojson v = zeroOrValue(item, f);
    if (f.kind == FieldKind::Raw && v.is_null()) continue;
    if (f.omitEmpty && isEmpty(v)) continue;
    out[f.key] = std::move(v);
  }
  return out;
}

ojson projectAll(const json& items, const Schema& schema) {
  ojson out = ojson::array();
  if (items.is_array())
    for (const auto& e : items) out.push_back(project(e, schema));
  return out;
}

namespace records {

const Schema ServerVersion{{"version", T}, {"api_level", I}};
const Schema User{{"id", T},       {"username", T}, {"email", T}, {"display_name", T},
                  {"is_admin", B}, {"status", T},   {"token", FieldKind::Raw}};
const Schema Product{{"id", T},            {"name", T},       {"description", T}, {"estimation_mode", T},
                     {"workflow_mode", T}, {"created_at", T}, {"updated_at", T}};
const Schema Member{{"user_id", T}, {"username", T}, {"role", T}};
const Schema Category{{"id", T}, {"entity_type", T}, {"name", T}, {"prefix", T}, {"position", I}};
const Schema Status{{"id", T},         {"entity_type", T}, {"name", T},     {"position", I},
                    {"is_default", B}, {"is_closed", B},   {"is_active", B}};
const Schema Sprint{{"id", T}, {"name", T}, {"status", T}, {"start_date", T}, {"end_date", T}};
const Schema Milestone{{"id", T}, {"name", T}, {"type", T}, {"due_date", T}};
const Schema PyramidLevel{{"id", T}, {"parent_id", T}, {"name", T}};
const Schema RuntimeEnvironment{{"id", T}, {"name", T}};
const Schema DocumentRef{{"id", T, true}, {"identifier", T}, {"title", T, true}, {"state", T, true}};
const Schema Requirement{{"id", T},
                         {"identifier", T},
                         {"sequence_number", I},
                         {"product_id", T},
                         {"kind", T},
                         {"parent_id", T},
                         {"category_id", T},
                         {"title", T},
                         {"description", T},
                         {"definition_of_done", T},
                         {"status_id", T},
                         {"milestone_id", T},
                         {"sprint_id", T},
                         {"estimation", T},
                         {"priority", I},
                         {"is_coarse", B},
                         {"is_active", B},
                         {"archived", B},
                         {"archived_at", T},
                         {"created_at", T},
                         {"updated_at", T},
                         {"documents", FieldKind::Records, true, &DocumentRef}};
const Schema Constraint{{"id", T},
                        {"identifier", T},
                        {"product_id", T},
                        {"category_id", T},
                        {"sequence_number", I},
                        {"title", T},
                        {"description", T},
                        {"compliance_state", T},
                        {"milestone_id", T},
                        {"priority", I},
                        {"created_at", T},
                        {"updated_at", T},
                        {"documents", FieldKind::Records, true, &DocumentRef}};
const Schema Defect{{"id", T},          {"product_id", T},   {"identifier", T},   {"sequence_number", I},
                    {"title", T},       {"description", T},  {"criticality", T},  {"status_id", T},
                    {"milestone_id", T}, {"sprint_id", T},   {"environment_id", T}, {"estimation", T},
                    {"priority", I},    {"is_active", B},    {"archived", B},     {"archived_at", T},
                    {"created_at", T},  {"updated_at", T}};
const Schema DefectLink{{"id", T}, {"target_type", T}, {"target_id", T}};
const Schema Component{{"id", T}, {"name", T}, {"description", T}, {"milestone_id", T}};
const Schema Capability{{"id", T}, {"component_id", T}, {"name", T}, {"description", T}, {"milestone_id", T}};
const Schema Comment{{"id", T}, {"user_id", T}, {"body", T}, {"created_at", T}};
const Schema TestCase{{"id", T},
                      {"component_id", T},
                      {"capability_id", T},
                      {"title", T},
                      {"description", T},
                      {"execution_mode", T},
                      {"test_identifier", T},
                      {"pyramid_level_id", T},
                      {"documents", FieldKind::Records, true, &DocumentRef}};
const Schema CampaignResult{{"id", T},          {"campaign_id", T},      {"test_case_id", T},
                            {"test_title", T},  {"environment_id", T},   {"environment_name", T},
                            {"status", T},      {"defect_id", T},        {"executed_at", T}};
const Schema Campaign{{"id", T},        {"name", T},    {"description", T}, {"status", T},
                      {"starts_at", T}, {"ends_at", T}, {"closed_at", T}};
const Schema Document{{"id", T},           {"identifier", T},       {"product_id", T}, {"sequence_number", I},
                      {"title", T},        {"body", T},             {"format", T},     {"state", T},
                      {"superseded_by_id", T}, {"component_id", T}, {"capability_id", T}, {"milestone_id", T},
                      {"revision", I},     {"file_name", T},        {"created_at", T}, {"updated_at", T}};
const Schema NamedRef{{"id", T}, {"name", T}};

}  // namespace records
}  // namespace trevok::fake
